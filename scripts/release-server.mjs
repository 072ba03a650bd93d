#!/usr/bin/env node
// A small HTTPS server for a folder of releases (the manifest, packages and their signatures), so
// the desktop host's updater can be tried and tested on one machine. The certificate is made with
// openssl on first use and kept in the folder's `.tls/`; the host trusts it as an extra CA.
//
//   node scripts/release-server.mjs <releases folder> [port]
//
// Query options for tests: `?chunked=1` answers without Content-Length; `?slowMs=N` pauses N ms
// after each 1 MiB.
import { execFileSync } from 'node:child_process';
import { createReadStream, existsSync, mkdirSync, readFileSync, statSync } from 'node:fs';
import { createServer } from 'node:https';
import { join, resolve, sep } from 'node:path';

const CHUNK_BYTES = 1 << 20;

/** The folder's certificate and key, made on first use for 127.0.0.1 and localhost. */
export function ensureCertificate(folder) {
  const tls = join(folder, '.tls');
  const certFile = join(tls, 'cert.pem');
  const keyFile = join(tls, 'key.pem');
  if (!existsSync(certFile) || !existsSync(keyFile)) {
    mkdirSync(tls, { recursive: true, mode: 0o700 });
    execFileSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '365',
      '-subj', '/CN=Norvanta local releases',
      '-addext', 'subjectAltName=IP:127.0.0.1,DNS:localhost',
      '-keyout', keyFile, '-out', certFile,
    ], { stdio: 'ignore' });
  }
  return { certFile, keyFile };
}

function sendSlowly(response, file, pauseMs) {
  const data = readFileSync(file);
  let offset = 0;
  const next = () => {
    if (response.destroyed) return;
    if (offset >= data.length) return response.end();
    const end = Math.min(data.length, offset + CHUNK_BYTES);
    response.write(data.subarray(offset, end));
    offset = end;
    setTimeout(next, pauseMs);
  };
  next();
}

/** Serves `root` over HTTPS; `port` 0 picks a free one. */
export async function startReleaseServer({ root, port = 0, host = '127.0.0.1' }) {
  const folder = resolve(root);
  const { certFile, keyFile } = ensureCertificate(folder);
  const requests = [];
  const server = createServer({ cert: readFileSync(certFile), key: readFileSync(keyFile) }, (request, response) => {
    const url = new URL(request.url ?? '/', 'https://release.invalid');
    requests.push({ path: url.pathname, accept: request.headers.accept ?? null });
    const file = resolve(folder, `.${decodeURIComponent(url.pathname)}`);
    const inside = file.startsWith(folder + sep) && !file.slice(folder.length).includes(`${sep}.`);
    if (request.method !== 'GET' || !inside || !existsSync(file) || !statSync(file).isFile()) {
      response.writeHead(404).end();
      return;
    }
    const headers = { 'Content-Type': file.endsWith('.json') ? 'application/json' : 'application/octet-stream' };
    if (url.searchParams.get('chunked') !== '1') headers['Content-Length'] = String(statSync(file).size);
    response.writeHead(200, headers);
    const pauseMs = Number(url.searchParams.get('slowMs') ?? 0);
    if (pauseMs > 0) sendSlowly(response, file, pauseMs);
    else createReadStream(file, { highWaterMark: CHUNK_BYTES }).pipe(response);
  });
  await new Promise((done, fail) => {
    server.once('error', fail);
    server.listen(port, host, done);
  });
  const address = server.address();
  return {
    port: address.port,
    origin: `https://${host}:${address.port}`,
    caFile: certFile,
    requests,
    close: () => new Promise((done) => { server.closeAllConnections(); server.close(() => done()); }),
  };
}

if (import.meta.url === `file://${process.argv[1]}`) {
  const [root, port] = process.argv.slice(2);
  if (!root) {
    console.error('usage: release-server.mjs <releases folder> [port]');
    process.exit(2);
  }
  const started = await startReleaseServer({ root, port: Number(port ?? 0) });
  console.log(`releases: ${started.origin}/ (CA ${started.caFile})`);
}
