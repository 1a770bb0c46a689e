#pragma once
// The multipart/form-data bodies of the Discord and Telegram posts, built in
// one buffer of the exact size, so a large picture is copied once.
//
// Values go in as they are. A value that holds "--" followed by the post's
// fixed boundary would end its part early (a map name or a label can carry
// any text), so such a body is sent with a fresh random boundary instead,
// which no value holds; every other body keeps the fixed one, byte for byte.
#include <span>
#include <string>
#include <string_view>

#include "core/result.hpp"

namespace qivo::streaming::alerts {

struct FormPart {
    std::string_view name;
    std::string_view value;
    std::string_view filename;      // empty: a plain field
    std::string_view content_type;  // empty: no Content-Type line
};

struct FormBody {
    std::string boundary;
    std::string bytes;

    // "multipart/form-data; boundary=<boundary>"
    std::string content_type() const;
};

// Each part is "--<boundary>" CRLF, "Content-Disposition: form-data;
// name=\"<name>\"" (with "; filename=\"<file>\"" for a file) CRLF, the
// "Content-Type: <type>" line when given, an empty line and the value; the
// parts are joined by CRLF and closed by CRLF "--<boundary>--" CRLF. Fails
// only when a random boundary is needed and the system's random source
// fails.
Result<FormBody> build_form_body(std::string_view fixed_boundary, std::span<const FormPart> parts);

}  // namespace qivo::streaming::alerts
