#pragma once
// File paths in messages. A path is bytes: a link's target or a folder name may hold
// control characters or text that is not UTF-8, which must neither steer a terminal nor
// break a JSON report.

#include <string>
#include <string_view>

namespace vorlanta::publish {

// path unchanged when it is UTF-8 without control characters; otherwise with each control
// byte, and every byte of 0x80 and above when the text is not UTF-8, written as \xNN.
std::string printable(std::string_view path);

}  // namespace vorlanta::publish
