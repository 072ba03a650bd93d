/*
 * Registers the host's content scheme and answers its requests from the embedded interface. Only a
 * GET to the content host is served. Its decoded path is resolved to an embedded file key and the
 * file is decompressed. HTML documents get a fresh nonce and policy written in, and the body is
 * replied through a job-owned buffer with the MIME type of the key.
 */
#include "content/content_scheme_handler.h"

#include <QBuffer>
#include <QWebEngineUrlRequestJob>
#include <QWebEngineUrlScheme>

#include "content/embedded_content.h"
#include "rules/app_config.h"
#include "web/content_lookup.h"
#include "web/content_policy.h"
#include "web/mime_types.h"

namespace norvanta::host {

void ContentSchemeHandler::registerScheme() {
  QWebEngineUrlScheme scheme(QByteArray(config::kContentScheme.data(), config::kContentScheme.size()));
  scheme.setSyntax(QWebEngineUrlScheme::Syntax::Host);
  // Flagged secure and CORS-enabled, so pages on this scheme are treated as a secure origin and
  // cross-origin requests to it follow CORS rules.
  scheme.setFlags(QWebEngineUrlScheme::SecureScheme | QWebEngineUrlScheme::CorsEnabled);
  QWebEngineUrlScheme::registerScheme(scheme);
}

void ContentSchemeHandler::requestStarted(QWebEngineUrlRequestJob* job) {
  const QUrl url = job->requestUrl();
  // Any other method or host is denied before the path is examined, and the host comparison
  // ignores case.
  if (job->requestMethod() != "GET" ||
      url.host().compare(QString::fromUtf8(config::kContentHost.data(), config::kContentHost.size()),
                         Qt::CaseInsensitive) != 0) {
    job->fail(QWebEngineUrlRequestJob::RequestDenied);
    return;
  }
  const auto key = web::resolveContentPath(url.path(QUrl::FullyDecoded).toStdString(),
                                           [](std::string_view p) { return EmbeddedContent::contains(p); });
  auto body = key ? EmbeddedContent::read(*key) : std::nullopt;
  if (!body) {
    job->fail(QWebEngineUrlRequestJob::UrlNotFound);
    return;
  }
  // Each HTML response gets its own nonce, used in both the policy and the document placeholders
  // of that response.
  if (web::isHtmlPath(*key)) {
    const std::string nonce = web::newNonce();
    *body = web::prepareHtmlDocument(*body, nonce, web::contentSecurityPolicy(nonce));
  }
  // The buffer is parented to the job, so it lives as long as the reply reads from it.
  auto* buffer = new QBuffer(job);
  buffer->setData(QByteArray(body->data(), static_cast<qsizetype>(body->size())));
  const auto mime = web::mimeTypeOf(*key);
  job->reply(QByteArray(mime.data(), static_cast<qsizetype>(mime.size())), buffer);
}

}  // namespace norvanta::host
