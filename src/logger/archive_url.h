#pragma once

#include <string>
#include <string_view>

#include "logger/archive_settings.h"

// The upload's URL, "ftp://USER:PASSWORD@HOST/REMOTEPATH/ZIPNAME". User name and password are
// percent-encoded where a character would end their part of the URL (':', '@', '/', '%', ...), so
// any password logs in; a plain one appears as typed.
std::string BuildUploadUrl(const CArchiveSettings& settings, const std::string& zipName);

std::string EscapeFtpUserInfo(const std::string& text);

// `text` for a URL: every byte outside the unreserved set (A-Z a-z 0-9 - . _ ~) and `alsoPlain`
// percent-encoded.
std::string PercentEncode(std::string_view text, std::string_view alsoPlain);
