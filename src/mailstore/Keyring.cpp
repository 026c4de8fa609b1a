/*
 * Reads, writes and deletes desktop-keyring entries of the service kService through QtKeychain
 * jobs. Each public function builds one job for its key and hands it to Run, which starts it,
 * waits at most the given timeout, and turns what the job reported into a KeyringResult.
 */
#include "mailstore/Keyring.h"

#include <qt6keychain/keychain.h>

#include <memory>

#include "mailstore/EventWait.h"

namespace feedwell::mailstore {
namespace {

const QString kService = QStringLiteral("feedwell");

struct Outcome {
  bool finished = false;
  QKeychain::Error error = QKeychain::NoError;
  QString errorText;
  QString value;
};

// The job deletes itself when it ends, which may be after we stopped waiting; the outcome it
// writes to is shared with it for that reason.
KeyringResult Run(QKeychain::Job* job, std::chrono::milliseconds timeout) {
  auto outcome = std::make_shared<Outcome>();
  // Decided before the job starts, because once it has finished the job may already be gone.
  const bool read = qobject_cast<QKeychain::ReadPasswordJob*>(job) != nullptr;
  job->setAutoDelete(true);
  // Without a fallback, a keyring that cannot be used comes back as a problem instead of the value
  // being kept somewhere else.
  job->setInsecureFallback(false);
  QObject::connect(job, &QKeychain::Job::finished, [outcome](QKeychain::Job* finished) {
    outcome->finished = true;
    outcome->error = finished->error();
    outcome->errorText = finished->errorString();
    if (auto* reader = qobject_cast<QKeychain::ReadPasswordJob*>(finished))
      outcome->value = reader->textData();
  });
  job->start();
  WaitUntil(
      [&] { return outcome->finished; }, QDeadlineTimer(timeout),
      [&](QEventLoop& loop) { QObject::connect(job, &QKeychain::Job::finished, &loop, &QEventLoop::quit); });
  KeyringResult result;
  // Still unfinished at the deadline: the job runs on, and whatever it writes later goes only to
  // the shared outcome.
  if (!outcome->finished) {
    result.problem =
        QStringLiteral("the desktop keyring did not answer within %1").arg(DurationText(timeout));
  } else if (outcome->error == QKeychain::EntryNotFound) {
    result.ok = true;
  } else if (outcome->error != QKeychain::NoError) {
    result.problem = QStringLiteral("the desktop keyring cannot be used (%1)").arg(outcome->errorText);
  } else {
    result.ok = true;
    if (read) result.value = outcome->value;
  }
  return result;
}

}  // namespace

KeyringResult ReadKeyring(const QString& key, std::chrono::milliseconds timeout) {
  auto* job = new QKeychain::ReadPasswordJob(kService);
  job->setKey(key);
  return Run(job, timeout);
}

KeyringResult WriteKeyring(const QString& key, const QString& value, std::chrono::milliseconds timeout) {
  auto* job = new QKeychain::WritePasswordJob(kService);
  job->setKey(key);
  job->setTextData(value);
  return Run(job, timeout);
}

KeyringResult DeleteFromKeyring(const QString& key, std::chrono::milliseconds timeout) {
  auto* job = new QKeychain::DeletePasswordJob(kService);
  job->setKey(key);
  return Run(job, timeout);
}

}  // namespace feedwell::mailstore
