#pragma once
// The text of an answer as UTF-8. The service's answers are UTF-8 unless their Content-Type
// names another character set; this program reads UTF-8, US-ASCII and ISO-8859-1 (Latin-1)
// under their usual names.
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "net/http_client.h"

// The charset parameter of a Content-Type value, lower case and unquoted; nothing when the
// value names none.
std::optional<std::string> declared_charset(std::string_view content_type);

// The body as UTF-8. A character set this program does not read, or a body that is not what
// its character set says (a byte above 127 in US-ASCII), is an error of kind bad_answer.
// UTF-8 itself is checked where the text is parsed.
Result<std::string, HttpError> answer_text(const HttpResponse& answer);
