#pragma once
// File names and paths are bytes; JSON text is UTF-8. A name that is not valid UTF-8 is kept in
// JSON as its bytes in hexadecimal, so that it reads back exactly.
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

namespace talonby::PathBytes {

// Two lower-case hexadecimal digits per byte.
std::string hex(std::string_view bytes);
// The bytes of `digits` (either case); none when it is not hexadecimal of even length.
std::optional<std::string> fromHex(std::string_view digits);

// `bytes` as a JSON value: the text itself when it is valid UTF-8, else {"hex": digits}.
nlohmann::json toJSON(std::string_view bytes);
// The bytes of a value written by toJSON; none for anything else.
std::optional<std::string> fromJSON(const nlohmann::json& value);

}  // namespace talonby::PathBytes
