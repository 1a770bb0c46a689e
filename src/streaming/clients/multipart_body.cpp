#include "streaming/clients/multipart_body.hpp"

#include "core/token.hpp"

namespace qivo::streaming::alerts {

namespace {

constexpr std::string_view kCrlf = "\r\n";
constexpr std::string_view kDisposition = "Content-Disposition: form-data; name=\"";
constexpr std::string_view kFilename = "\"; filename=\"";
constexpr std::string_view kContentType = "Content-Type: ";

// Whether some value holds "--" followed by the boundary.
bool boundary_in_values(std::string_view boundary, std::span<const FormPart> parts) {
    std::string delimiter = "--";
    delimiter += boundary;
    for (const FormPart& part : parts)
        if (part.value.find(delimiter) != std::string_view::npos) return true;
    return false;
}

std::size_t body_size(std::string_view boundary, std::span<const FormPart> parts) {
    std::size_t n = 0;
    for (const FormPart& part : parts) {
        n += 2 + boundary.size() + kCrlf.size();
        n += kDisposition.size() + part.name.size() + 1 + kCrlf.size();
        if (!part.filename.empty()) n += kFilename.size() + part.filename.size();
        if (!part.content_type.empty()) n += kContentType.size() + part.content_type.size() + kCrlf.size();
        n += kCrlf.size() + part.value.size();
    }
    if (parts.size() > 1) n += (parts.size() - 1) * kCrlf.size();
    return n + kCrlf.size() + 2 + boundary.size() + 2 + kCrlf.size();
}

std::string assemble(std::string_view boundary, std::span<const FormPart> parts) {
    std::string out;
    out.reserve(body_size(boundary, parts));
    bool first = true;
    for (const FormPart& part : parts) {
        if (!first) out += kCrlf;
        first = false;
        out += "--";
        out += boundary;
        out += kCrlf;
        out += kDisposition;
        out += part.name;
        if (!part.filename.empty()) {
            out += kFilename;
            out += part.filename;
        }
        out += '"';
        out += kCrlf;
        if (!part.content_type.empty()) {
            out += kContentType;
            out += part.content_type;
            out += kCrlf;
        }
        out += kCrlf;
        out += part.value;
    }
    out += kCrlf;
    out += "--";
    out += boundary;
    out += "--";
    out += kCrlf;
    return out;
}

}  // namespace

std::string FormBody::content_type() const { return "multipart/form-data; boundary=" + boundary; }

Result<FormBody> build_form_body(std::string_view fixed_boundary, std::span<const FormPart> parts) {
    FormBody body{std::string(fixed_boundary), {}};
    while (boundary_in_values(body.boundary, parts)) {
        auto token = new_random_token();
        if (!token) return fail(std::move(token.error()));
        body.boundary = "QivoBoundary" + *token;
    }
    body.bytes = assemble(body.boundary, parts);
    return body;
}

}  // namespace qivo::streaming::alerts
