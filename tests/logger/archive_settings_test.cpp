#include "logger/archive_settings.h"

#include <gtest/gtest.h>

#include "archive_test_support.h"
#include "logger/archive_tools.h"
#include "logger/archive_url.h"

namespace {

constexpr const char* kSection = "PlowviewArchiveSettings";

TEST(ArchiveSettings, EmptyFile_KeepsDefaults) {
  CMapProfile profile;
  CArchiveSettings s;
  s.Load(profile);
  EXPECT_FALSE(s.ftpVisable);
  EXPECT_EQ(1, s.zipQ0xFiles);
  EXPECT_EQ(1, s.zipLogFiles);
  EXPECT_EQ(1, s.zipKavoFiles);
  EXPECT_EQ(1, s.removeDatPostZip);
  EXPECT_EQ(1, s.removeLogPostZip);
  EXPECT_EQ(1, s.removeKavoPostZip);
  EXPECT_EQ(0, s.ftpZippedFiles);
  EXPECT_EQ(0, s.removeZipPostFtp);
  EXPECT_EQ(0, s.createStripChart);
  EXPECT_EQ(0, s.zipPdfFiles);
  EXPECT_EQ(0, s.emailStatus);
  EXPECT_EQ("", s.ftpPassword);
}

TEST(ArchiveSettings, Load_ReadsNumbersLooselyAndAbsentMarkerKeepsDefault) {
  CMapProfile profile;
  profile.Set(kSection, "m_FTPVisable", "7");
  profile.Set(kSection, "m_ZipLogFiles", "  0 trailing");
  profile.Set(kSection, "m_ZipQ0xFiles", "xxx");
  profile.Set(kSection, "m_ZipKavoFiles", "none");
  profile.Set(kSection, "m_LimitUploadRate", "-3");
  profile.Set(kSection, "m_FTPHostAddress", "ftp.example.org:2121");
  profile.Set(kSection, "m_FTPPassword", "xxx");
  CArchiveSettings s;
  s.Load(profile);
  EXPECT_TRUE(s.ftpVisable);
  EXPECT_EQ(0, s.zipLogFiles);
  EXPECT_EQ(1, s.zipQ0xFiles);
  EXPECT_EQ(0, s.zipKavoFiles);
  EXPECT_EQ(-3, s.limitUploadRate);
  EXPECT_EQ("ftp.example.org:2121", s.ftpHostAddress);
  EXPECT_EQ("", s.ftpPassword);
}

TEST(ArchiveSettings, Load_CutsStringsAt255Characters) {
  CMapProfile profile;
  profile.Set(kSection, "m_FTPRemotePath", std::string(300, 'p'));
  CArchiveSettings s;
  s.Load(profile);
  EXPECT_EQ(std::string(255, 'p'), s.ftpRemotePath);
}

TEST(ArchiveSettings, SaveThenLoad_RoundTripsEveryKeyInFileOrder) {
  CArchiveSettings s;
  s.ftpVisable = true;
  s.zipQ0xFiles = 0;
  s.removePdfPostZip = 1;
  s.glancePlotScale = "2.5";
  s.emailAddress = "ops@example.org";
  s.ftpPassword = "50%off %s %d";
  s.ftpUserName = "user";
  s.writeDatFile = 1;
  CMapProfile profile;
  ASSERT_TRUE(s.Save(profile));
  const std::vector<std::string> expectedOrder{
      "m_FTPVisable",       "m_ZipQ0xFiles",      "m_ZipLogFiles",       "m_ZipKavoFiles",
      "m_RemoveDatPostZip", "m_RemoveLogPostZip", "m_RemoveKavoPostZip", "m_FTPZippedFiles",
      "m_RemoveZIPPostFTP", "m_CreateStripChart", "m_GlancePlotScale",   "m_ZipPDFFiles",
      "m_RemovePDFPostZip", "m_LimitUploadRate",  "m_EmailStatus",       "m_EmailAddress",
      "m_FTPRemotePath",    "m_FTPHostAddress",   "m_FTPUserName",       "m_FTPPassword",
      "m_WriteDatFile"};
  EXPECT_EQ(expectedOrder, profile.order);
  const auto value = [&](const char* key) { return profile.GetString(kSection, key, "xxx", 256); };
  EXPECT_EQ("1", value("m_FTPVisable"));
  EXPECT_EQ("0", value("m_ZipQ0xFiles"));
  EXPECT_EQ("50%off %s %d", value("m_FTPPassword"));

  CArchiveSettings back;
  back.Load(profile);
  EXPECT_TRUE(back.ftpVisable);
  EXPECT_EQ(0, back.zipQ0xFiles);
  EXPECT_EQ(1, back.removePdfPostZip);
  EXPECT_EQ("2.5", back.glancePlotScale);
  EXPECT_EQ("50%off %s %d", back.ftpPassword);
  EXPECT_EQ(1, back.writeDatFile);
  EXPECT_EQ(0, CArchiveSettings{}.writeDatFile);
}

TEST(ArchiveTools, AbsentOrEmptyKeysKeepTheProgramDefaults) {
  CMapProfile profile;
  profile.Set("ArchiveTools", "Zip", "/opt/zip");
  profile.Set("ArchiveTools", "Mail", "");
  profile.Set("ArchiveTools", "MailRelay", "127.0.0.1:2525");
  const ArchiveTools t = LoadArchiveTools(profile);
  EXPECT_EQ("/opt/zip", t.zip);
  EXPECT_EQ("wput", t.upload);
  EXPECT_EQ("plowplot", t.plot);
  EXPECT_EQ("plowmail", t.mail);
  EXPECT_EQ("127.0.0.1:2525", t.mailRelay);
  EXPECT_EQ("plowview@localhost", t.mailFrom);
}

TEST(ArchiveUrl, UserAndPasswordEscapedOnlyWhereTheyWouldBreakTheUrl) {
  CArchiveSettings s;
  s.ftpUserName = "farm.user";
  s.ftpPassword = "Secret-1";
  s.ftpHostAddress = "ftp.example.org";
  s.ftpRemotePath = "logs/site";
  EXPECT_EQ("ftp://farm.user:Secret-1@ftp.example.org/logs/site/FARM6120914.zip",
            BuildUploadUrl(s, "FARM6120914.zip"));
  s.ftpUserName = "me@home";
  s.ftpPassword = "a:b/c%d@e f#";
  EXPECT_EQ("ftp://me%40home:a%3Ab%2Fc%25d%40e%20f%23@ftp.example.org/logs/site/X.zip",
            BuildUploadUrl(s, "X.zip"));
}

}  // namespace
