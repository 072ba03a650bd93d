#pragma once
// The user's secrets in the system keyring (Secret Service through QtKeychain): service = the
// application identifier, account = the secret's name. There is no plain-text fallback: when no
// keyring is reachable every call fails with the keyring's own error text.
//
// One store serves every window. Its operations run one at a time in call order, so a read
// never sees a half-finished write; the queue is guarded by a mutex for callers on any thread.
#include <QObject>
#include <QString>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>

namespace norvanta::host {

class SecretStore : public QObject {
  Q_OBJECT
 public:
  struct Result {
    bool ok = true;
    std::optional<QString> value;  // read: the stored text, nullopt when none is stored
    QString error;
  };
  using Callback = std::function<void(const Result&)>;

  explicit SecretStore(QString service, QObject* parent = nullptr);

  void read(const QString& name, Callback done);
  void write(const QString& name, const QString& value, Callback done);
  void remove(const QString& name, Callback done);

 private:
  enum class Kind { Read, Write, Remove };
  struct Operation {
    Kind kind;
    QString name;
    QString value;
    Callback done;
  };

  void enqueue(Operation op);
  void startNext();
  void finish(const Result& result);

  QString service_;
  std::mutex mutex_;
  std::deque<Operation> queue_;
  bool running_ = false;
};

}  // namespace norvanta::host
