#pragma once

#include <string>

#include "logger/archive_settings.h"

// The upload's URL, "ftp://USER:PASSWORD@HOST/REMOTEPATH/ZIPNAME". User name and password are
// percent-encoded where a character would end their part of the URL (':', '@', '/', '%', ...), so
// any password logs in; a plain one appears as typed.
std::string BuildUploadUrl(const CArchiveSettings& settings, const std::string& zipName);

std::string EscapeFtpUserInfo(const std::string& text);
