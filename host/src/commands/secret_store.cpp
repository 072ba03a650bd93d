/*
 * Serialises keyring operations through one queue. read, write and remove only enqueue, and the
 * first enqueue into an idle store schedules startNext on the store's thread. Each job's finished
 * handler calls finish, which pops the front operation, answers its callback and starts the next
 * one. The front operation stays queued while its job runs, and running_ stays true until
 * startNext finds the queue empty, so at most one job is in flight.
 */
#include "commands/secret_store.h"

#include <qt6keychain/keychain.h>

#include <QMetaObject>

namespace norvanta::host {

SecretStore::SecretStore(QString service, QObject* parent) : QObject(parent), service_(std::move(service)) {}

void SecretStore::read(const QString& name, Callback done) { enqueue({Kind::Read, name, {}, std::move(done)}); }

void SecretStore::write(const QString& name, const QString& value, Callback done) {
  enqueue({Kind::Write, name, value, std::move(done)});
}

void SecretStore::remove(const QString& name, Callback done) { enqueue({Kind::Remove, name, {}, std::move(done)}); }

void SecretStore::enqueue(Operation op) {
  bool start = false;
  {
    std::lock_guard lock(mutex_);
    queue_.push_back(std::move(op));
    // Only the caller that finds the store idle schedules a start; later callers just append, and
    // the running chain picks their operations up.
    start = !running_;
    running_ = true;
  }
  // Keychain jobs live on the store's thread.
  if (start) QMetaObject::invokeMethod(this, [this] { startNext(); }, Qt::QueuedConnection);
}

void SecretStore::startNext() {
  Operation op;
  {
    std::lock_guard lock(mutex_);
    if (queue_.empty()) {
      running_ = false;
      return;
    }
    // The operation is copied, not popped: finish pops it when the job ends, which keeps the
    // callback at the front with its operation.
    op = queue_.front();
  }

  QKeychain::Job* job = nullptr;
  switch (op.kind) {
    case Kind::Read: {
      auto* read = new QKeychain::ReadPasswordJob(service_, this);
      read->setKey(op.name);
      job = read;
      break;
    }
    case Kind::Write: {
      auto* write = new QKeychain::WritePasswordJob(service_, this);
      write->setKey(op.name);
      write->setTextData(op.value);
      job = write;
      break;
    }
    case Kind::Remove: {
      auto* remove = new QKeychain::DeletePasswordJob(service_, this);
      remove->setKey(op.name);
      job = remove;
      break;
    }
  }
  // The job may not fall back to unencrypted storage when no keyring is reachable.
  job->setInsecureFallback(false);
  // Auto-delete frees the job after finished is emitted, and the handler reads the job only during
  // that signal.
  job->setAutoDelete(true);
  const Kind kind = op.kind;
  // Only the kind is captured. Any error other than NoError, or EntryNotFound on a read or delete,
  // becomes a failure carrying the keyring's text; that includes EntryNotFound on a write.
  connect(job, &QKeychain::Job::finished, this, [this, kind](QKeychain::Job* finished) {
    Result result;
    if (finished->error() == QKeychain::NoError) {
      if (kind == Kind::Read) result.value = static_cast<QKeychain::ReadPasswordJob*>(finished)->textData();
    } else if (finished->error() == QKeychain::EntryNotFound && kind != Kind::Write) {
      // Nothing stored: a read answers null, a delete has nothing left to do.
    } else {
      result.ok = false;
      result.error = finished->errorString();
    }
    finish(result);
  });
  job->start();
}

void SecretStore::finish(const Result& result) {
  Callback done;
  {
    std::lock_guard lock(mutex_);
    done = std::move(queue_.front().done);
    queue_.pop_front();
  }
  // The callback runs outside the lock and before startNext, so it can enqueue more work without
  // deadlocking; running_ is still true, so that work is only appended.
  if (done) done(result);
  startNext();
}

}  // namespace norvanta::host
