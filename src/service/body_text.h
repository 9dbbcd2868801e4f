#pragma once
// Turns the bytes of a service answer into text, the way a browser would read them: the charset
// of the Content-Type header, overridden by a byte-order mark, with undecodable bytes shown as
// U+FFFD rather than failing the call.

#include <optional>
#include <string>
#include <string_view>

namespace quillary {

// How a body is decoded: UTF-8 and UTF-16 here, any other charset by the ICU converter of its
// name.
struct BodyCharset {
    enum Kind { Utf8, Utf16Le, Utf16Be, Converter };
    Kind kind = Utf8;
    std::string converter{};  // the charset's name, for Converter
};

// The charset named by a Content-Type value. UTF-8 when the header is absent, holds anything but
// visible ASCII and tabs, is not a media type, has no charset parameter, or names a charset that
// no converter knows.
BodyCharset charset_of_content_type(std::optional<std::string_view> content_type);

// Decodes `bytes` as UTF-8 text. A leading UTF-8, UTF-16LE or UTF-16BE byte-order mark wins over
// `charset` and is dropped.
std::string decode_body(std::string_view bytes, BodyCharset charset);

}  // namespace quillary
