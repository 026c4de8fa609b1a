// Mozilla User Preferences
user_pref("ldap_2.servers.history.description", "chrome://messenger/locale/addressbook/addressBook.properties");
user_pref("ldap_2.servers.history.filename", "history.sqlite");
user_pref("ldap_2.servers.pab.description", "chrome://messenger/locale/addressbook/addressBook.properties");
user_pref("ldap_2.servers.pab.filename", "abook.sqlite");
user_pref("ldap_2.servers.gone.description", "A book whose file is gone");
user_pref("ldap_2.servers.gone.filename", "abook-9.sqlite");
user_pref("ldap_2.servers.escape.filename", "../outside.sqlite");
user_pref("mail.server.server1.directory-rel", "[ProfD]Mail/Local Folders");
user_pref("mail.server.server1.name", "Local Folders");
user_pref("mail.server.server2.directory-rel", "[ProfD]ImapMail/imap.example.com");
user_pref("mail.server.server2.hostname", "imap.example.com");
