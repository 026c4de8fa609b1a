// Server settings told by an address's domain, and an account's profile address made from its parts.
#include <gtest/gtest.h>

#include "collection/AccountPresets.h"
#include "common/Error.h"
#include "mailstore/imap/ImapAccount.h"

namespace feedwell {
namespace {

TEST(AccountPresets, KnowTheWellKnownProvidersByDomainOnly) {
  struct Case {
    const char* address;
    const char* host;  // null: no preset
    const char* signIn;
    const char* provider;
  };
  const Case cases[] = {
      {"someone@gmail.com", "imap.gmail.com", "oauth2", "google"},
      {" Someone@GoogleMail.COM ", "imap.gmail.com", "oauth2", "google"},
      {"a@outlook.com", "outlook.office365.com", "oauth2", "microsoft"},
      {"a@hotmail.com", "outlook.office365.com", "oauth2", "microsoft"},
      {"a@live.com", "outlook.office365.com", "oauth2", "microsoft"},
      {"a@fastmail.com", "imap.fastmail.com", "password", ""},
      {"\"odd@name\"@fastmail.com", "imap.fastmail.com", "password", ""},
      {"a@example.org", nullptr, nullptr, nullptr},
      {"a@mail.gmail.com", nullptr, nullptr, nullptr},  // a subdomain is another domain
      {"a@gmail.com.evil.example", nullptr, nullptr, nullptr},
      {"gmail.com", nullptr, nullptr, nullptr},
      {"@gmail.com", nullptr, nullptr, nullptr},
      {"", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.address);
    const std::optional<AccountPreset> preset = PresetForAddress(QString::fromUtf8(c.address));
    ASSERT_EQ(preset.has_value(), c.host != nullptr);
    if (!preset) continue;
    EXPECT_EQ(preset->host, QLatin1String(c.host));
    EXPECT_EQ(preset->port, 993);
    EXPECT_TRUE(preset->implicitTls);
    EXPECT_EQ(preset->signIn, QLatin1String(c.signIn));
    EXPECT_EQ(preset->oauthProvider, QLatin1String(c.provider));
  }
}

TEST(AccountPresets, AccountLocationReadsBackAsTheSameParts) {
  struct Case {
    const char* user;
    const char* host;
    quint16 port;
    bool tls;
    const char* location;
  };
  const Case cases[] = {
      {"alice", "mail.example.org", 993, true, "imaps://alice@mail.example.org"},
      {"alice", "Mail.Example.org", 1993, true, "imaps://alice@mail.example.org:1993"},
      {"bob@example.org", "imap.example.org", 143, false, "imap://bob@example.org@imap.example.org"},
      {"bob", "imap.example.org", 993, false, "imap://bob@imap.example.org:993"},
      {"100%me", "::1", 993, true, "imaps://100%25me@[::1]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.location);
    const QString location =
        AccountLocation(QString::fromUtf8(c.user), QString::fromUtf8(c.host), c.port, c.tls);
    EXPECT_EQ(location.toStdString(), c.location);
    const mailstore::imap::ImapAccount account = mailstore::imap::ParseImapAccount(
        AccountLocation(QString::fromUtf8(c.user), QString::fromUtf8(c.host), c.port, c.tls));
    EXPECT_EQ(account.user, QString::fromUtf8(c.user));
    EXPECT_EQ(account.port, c.port);
    EXPECT_EQ(account.implicitTls, c.tls);
  }
  for (const auto& [user, host] : {std::pair{"", "example.org"}, std::pair{"a b", "example.org"},
                                   std::pair{"a", ""}, std::pair{"a", "bad host"}, std::pair{"a:pw", "x.org"},
                                   std::pair{"a/b", "x.org"}, std::pair{"a#b", "x.org"}})
    EXPECT_THROW(AccountLocation(QString::fromUtf8(user), QString::fromUtf8(host), 993, true), Error)
        << user << host;
}

}  // namespace
}  // namespace feedwell
