/*
 * Builds the texts that schedule a headless scan from one ScanJob: a systemd service unit, a timer
 * unit and a crontab line, plus parsing of the interval the user types and reading it back from a
 * timer. Paths first pass RequirePrintable, then the quoting helper of their destination:
 * SystemdLiteral for free text such as Description=, SystemdWord for ExecStart= words, and
 * CronWord for the shell line cron runs. UnitBaseName ties the two units together, because the
 * timer's Unit= names the service by that base, so both must come from the same job. IntervalText
 * and TimerIntervalMinutes work as a pair with the "OnUnitActiveSec=<minutes>min" line the timer
 * carries. No code here writes files or runs commands.
 */
#include "cli/Schedule.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRegularExpression>
#include <algorithm>

#include "cli/Command.h"
#include "common/Error.h"

namespace feedwell::cli {
namespace {

// 1440 minutes, the ceiling ParseInterval enforces; "99999h" matches its pattern but is rejected
// against this bound.
constexpr int kMaxMinutes = 24 * 60;

// A unit file or a crontab holds one entry a line: a path with a line break or another control
// character cannot be written into either, whatever the quoting.
void RequirePrintable(const QString& path) {
  // The check runs on each UTF-16 unit: C0 controls (below 0x20) and DEL fail, and everything else
  // passes; "/home/a\nb" fails on its line break.
  for (const QChar c : path) {
    if (c.unicode() < 0x20 || c.unicode() == 0x7F) {
      // The message shows the path with each control character turned into "?", so the error
      // itself prints on one line.
      throw Error(
          QStringLiteral("The path \"%1\" holds a control character, which a scheduled job cannot name; "
                         "use a home folder whose path has none.")
              .arg(QString(path).replace(QRegularExpression(QStringLiteral("[\\x00-\\x1F\\x7F]")),
                                         QStringLiteral("?"))));
    }
  }
}

// Text taken literally by systemd where it expands specifiers: "%" is written "%%".
QString SystemdLiteral(const QString& text) {
  // Used for the home in Description=, so that "/home/50%off" becomes "/home/50%%off" and systemd
  // does not take "%o" for a specifier.
  return QString(text).replace(u'%', QStringLiteral("%%"));
}

// One word of an ExecStart= line: in double quotes, with C escapes for the quote and the
// backslash, "%%" for a percent sign and "$$" for a dollar sign (ExecStart= expands both).
QString SystemdWord(const QString& word) {
  // The escape goes in front of the character itself, so a"b%$ becomes "a\"b%%$$" once the outer
  // quotes are added.
  QString quoted;
  for (const QChar c : word) {
    if (c == u'"' || c == u'\\') quoted += u'\\';
    if (c == u'%') quoted += u'%';
    if (c == u'$') quoted += u'$';
    quoted += c;
  }
  // The outer quotes keep a path with spaces as one word of ExecStart=.
  return u'"' + quoted + u'"';
}

// One word for /bin/sh in single quotes, and "\%" for cron, which turns a bare "%" into a line break.
QString CronWord(const QString& word) {
  // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
  // 'it'\''s'.
  QString quoted = QString(word).replace(u'\'', QStringLiteral("'\\''"));
  // The percent escape is added after the quote handling, so '/x/50%' becomes '/x/50\%'.
  quoted.replace(u'%', QStringLiteral("\\%"));
  return u'\'' + quoted + u'\'';
}

// Keeps at most maxLength characters and swaps every character other than an ASCII letter, digit,
// "_", "-" or "." for "_", so "My Mail" becomes "My_Mail". Cutting happens before replacing, one
// character for one, so the result holds at most maxLength characters; an empty text gives "home".
QString UnitNamePart(const QString& text, int maxLength) {
  QString part;
  for (const QChar c : text.left(maxLength)) {
    const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') ||
                       c == u'_' || c == u'-' || c == u'.';
    part += plain ? c : u'_';
  }
  return part.isEmpty() ? QStringLiteral("home") : part;
}

}  // namespace

int ParseInterval(const QString& text) {
  static const QRegularExpression form(QStringLiteral("^([0-9]{1,5})(m|min|h)$"));
  const QRegularExpressionMatch match = form.match(text);
  // A text that does not match gives 0, which the range check rejects along with "0m". Examples:
  // "2h" gives 2 * 60 = 120, "90min" gives 90, and "25h" gives 1500, which is above 1440 and
  // raises.
  const int minutes = match.hasMatch() ? match.captured(1).toInt() * (match.captured(2) == u"h" ? 60 : 1) : 0;
  if (minutes < 1 || minutes > kMaxMinutes) {
    throw UsageError(QStringLiteral("the interval is minutes or hours from 1m to 24h, as in 15m or 2h; "
                                    "not \"%1\"\nusage: feedwell schedule every INTERVAL|off|status")
                         .arg(text));
  }
  return minutes;
}

QString IntervalText(int minutes) {
  // Whole hours print in hours: 120 gives "2h" and 1440 gives "24h", while 90 gives "90m". Each
  // result parses back to the same minutes through ParseInterval.
  return minutes % 60 == 0 ? QStringLiteral("%1h").arg(minutes / 60) : QStringLiteral("%1m").arg(minutes);
}

int LockWaitSeconds(int minutes) {
  // Half the interval, in seconds (minutes * 60 / 2): 15 minutes give 450; from 20 minutes on, the
  // cap of 600 applies.
  return std::min(minutes * 30, 600);
}

QString UnitBaseName(const ScanJob& job) {
  // The hash covers the full home path, so two homes whose folders have the same name still get
  // different last 8 hex digits; each name part is cut to 40 characters.
  const QByteArray digest = QCryptographicHash::hash(job.homeDir.toUtf8(), QCryptographicHash::Sha256);
  return UnitNamePart(job.programName, 40) + QStringLiteral("-scan-") +
         UnitNamePart(QFileInfo(job.homeDir).fileName(), 40) + u'-' +
         QString::fromLatin1(digest.toHex().left(8));
}

QString ServiceUnitText(const ScanJob& job) {
  // Both paths go into the unit, so each is checked before any text is built.
  RequirePrintable(job.executable);
  RequirePrintable(job.homeDir);
  // The multi-argument arg() fills all placeholders in one pass, each copy of %1 and %2 included,
  // so a "%" in a path is not read as a placeholder. The home appears twice: through
  // SystemdLiteral in Description= and through SystemdWord in ExecStart=.
  return QStringLiteral(
             "# Written by `%1 schedule every %2`; `%1 schedule off` removes it.\n"
             "[Unit]\n"
             "Description=Feedwell scan of %3\n"
             "Documentation=man:feedwell(1)\n"
             "\n"
             "[Service]\n"
             "Type=oneshot\n"
             "# Another run on this home (the window, a scan by hand) is waited for this many seconds;\n"
             "# then this run gives up with exit status 1 and the next one tries again.\n"
             "Environment=FEEDWELL_LOCK_WAIT=%4\n"
             "# A scan needs no display, even when the session has one.\n"
             "Environment=QT_QPA_PLATFORM=offscreen\n"
             "ExecStart=%5 --home %6 scan\n"
             "# Progress lines are dropped; errors reach the journal.\n"
             "StandardOutput=null\n"
             "StandardError=journal\n"
             "SyslogIdentifier=%7\n"
             "Nice=10\n")
      .arg(job.programName, IntervalText(job.minutes), SystemdLiteral(job.homeDir),
           QString::number(LockWaitSeconds(job.minutes)), SystemdWord(job.executable),
           SystemdWord(job.homeDir), UnitNamePart(job.programName, 40));
}

QString TimerUnitText(const ScanJob& job) {
  // Only the home goes into the timer (in Description=); the executable does not, so only the home
  // is checked.
  RequirePrintable(job.homeDir);
  // Unit= uses UnitBaseName, the base that UnitsOf also gives the service file, and the minutes go
  // in as a plain number with "min", the one form TimerIntervalMinutes reads back.
  return QStringLiteral(
             "# Written by `%1 schedule every %2`; `%1 schedule off` removes it.\n"
             "[Unit]\n"
             "Description=Feedwell scans of %3 every %2\n"
             "Documentation=man:feedwell(1)\n"
             "\n"
             "[Timer]\n"
             "OnActiveSec=1min\n"
             "OnUnitActiveSec=%4min\n"
             "Unit=%5.service\n"
             "\n"
             "[Install]\n"
             "WantedBy=timers.target\n")
      .arg(job.programName, IntervalText(job.minutes), SystemdLiteral(job.homeDir),
           QString::number(job.minutes), UnitBaseName(job));
}

int TimerIntervalMinutes(const QString& timerText) {
  // MultilineOption lets ^ and $ match at each line of the file: "OnUnitActiveSec=120min" gives
  // 120, while a line edited to "OnUnitActiveSec=2h" matches nothing and gives 0.
  static const QRegularExpression line(QStringLiteral("^OnUnitActiveSec=([0-9]+)min$"),
                                       QRegularExpression::MultilineOption);
  const QRegularExpressionMatch match = line.match(timerText);
  return match.hasMatch() ? match.captured(1).toInt() : 0;
}

QString CrontabLine(const ScanJob& job) {
  RequirePrintable(job.executable);
  RequirePrintable(job.homeDir);
  const int minutes = job.minutes;
  // Used only when minutes is a whole number of hours; 90 gives 1 here, but 90 % 60 is not 0, so
  // that branch is skipped.
  const int hours = minutes / 60;
  QString when;
  if (minutes < 60 && 60 % minutes == 0) {
    when = minutes == 1 ? QStringLiteral("* * * * *") : QStringLiteral("*/%1 * * * *").arg(minutes);
  } else if (minutes % 60 == 0 && 24 % hours == 0) {
    when = hours == 1 ? QStringLiteral("0 * * * *") : QStringLiteral("0 */%1 * * *").arg(hours);
    if (hours == 24) when = QStringLiteral("0 0 * * *");
  } else {
    throw UsageError(
        QStringLiteral("cron cannot run a job every %1 at even intervals; choose minutes that divide "
                       "an hour (1m to 30m) or hours that divide a day (1h to 24h)")
            .arg(IntervalText(minutes)));
  }
  // One pass, so that a "%2" in a path is never taken for a placeholder.
  return QStringLiteral("%1 FEEDWELL_LOCK_WAIT=%2 %3 --home %4 scan >/dev/null")
      .arg(when, QString::number(LockWaitSeconds(minutes)), CronWord(job.executable), CronWord(job.homeDir));
}

}  // namespace feedwell::cli
