#pragma once
// The response line of an answer, streamed through a chunked writer.

#include "host/request.h"
#include "json/writer.h"

namespace vorlanta::host {

// Writes the response line of answer, line feed included, to writer, which must not have
// written anything yet. Members in byte order: "error" < "id" < "ok" < "result". A result
// that there is no memory to prepare for writing is answered with answer.if_unwritable
// instead, before any character is written; once one is, nothing can fail.
void write_response_line(const Answer& answer, json::ChunkedWriter& writer) noexcept;

}  // namespace vorlanta::host
