#pragma once
// The image property dictionary: the metadata of a file's first image as a map from property key
// to a value of any kind (a number, a text, a list of values or a nested dictionary).
//
// Readers take a value only when it has the kind they expect: `number`, `text`, `list` and
// `dictionary` give nothing for a missing key and for a value of another kind.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace talonby {

// The keys that the readers use, spelled as the platform's image-property keys.
namespace ImagePropertyKey {
inline constexpr std::string_view orientation = "Orientation";      // number: EXIF code 1...8
inline constexpr std::string_view pixelWidth = "PixelWidth";        // number
inline constexpr std::string_view pixelHeight = "PixelHeight";      // number
inline constexpr std::string_view gpsDictionary = "{GPS}";          // dictionary: the GPS part
inline constexpr std::string_view gpsLatitude = "Latitude";         // number: degrees, >= 0
inline constexpr std::string_view gpsLatitudeRef = "LatitudeRef";   // text: "N" or "S"
inline constexpr std::string_view gpsLongitude = "Longitude";       // number: degrees, >= 0
inline constexpr std::string_view gpsLongitudeRef = "LongitudeRef"; // text: "E" or "W"
inline constexpr std::string_view exifDictionary = "{Exif}";        // dictionary: the EXIF part
inline constexpr std::string_view exifDateTimeOriginal = "DateTimeOriginal";  // text, EXIF form
inline constexpr std::string_view exifISOSpeedRatings = "ISOSpeedRatings";    // list of numbers
inline constexpr std::string_view tiffDictionary = "{TIFF}";        // dictionary: the TIFF part
inline constexpr std::string_view tiffDateTime = "DateTime";        // text, EXIF form
}  // namespace ImagePropertyKey

class PropertyDictionary;

// One value of a property dictionary. A nested dictionary is shared, never changed once made,
// so copies behave as values.
class PropertyValue {
public:
    using List = std::vector<PropertyValue>;

    PropertyValue(double number) : v_(number) {}
    PropertyValue(int number) : v_(static_cast<double>(number)) {}
    PropertyValue(long number) : v_(static_cast<double>(number)) {}
    PropertyValue(long long number) : v_(static_cast<double>(number)) {}
    PropertyValue(unsigned number) : v_(static_cast<double>(number)) {}
    PropertyValue(std::string text) : v_(std::move(text)) {}
    PropertyValue(const char* text) : v_(std::string(text)) {}
    PropertyValue(List list) : v_(std::move(list)) {}
    PropertyValue(PropertyDictionary dictionary);

    const double* number() const { return std::get_if<double>(&v_); }
    const std::string* text() const { return std::get_if<std::string>(&v_); }
    const List* list() const { return std::get_if<List>(&v_); }
    const PropertyDictionary* dictionary() const;

    bool operator==(const PropertyValue& other) const;

private:
    std::variant<double, std::string, List, std::shared_ptr<const PropertyDictionary>> v_;
};

class PropertyDictionary {
public:
    PropertyDictionary() = default;
    PropertyDictionary(std::initializer_list<std::pair<const std::string, PropertyValue>> entries)
        : entries_(entries) {}

    void set(std::string_view key, PropertyValue value) {
        entries_.insert_or_assign(std::string(key), std::move(value));
    }
    void erase(std::string_view key) {
        if (auto it = entries_.find(key); it != entries_.end()) entries_.erase(it);
    }

    bool empty() const { return entries_.empty(); }
    std::size_t size() const { return entries_.size(); }
    bool contains(std::string_view key) const { return entries_.find(key) != entries_.end(); }

    // The value under `key` whatever its kind, or nullptr.
    const PropertyValue* find(std::string_view key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    // The value under `key` when it has the asked kind; otherwise nothing.
    std::optional<double> number(std::string_view key) const {
        const PropertyValue* v = find(key);
        return v && v->number() ? std::optional<double>(*v->number()) : std::nullopt;
    }
    const std::string* text(std::string_view key) const {
        const PropertyValue* v = find(key);
        return v ? v->text() : nullptr;
    }
    const PropertyValue::List* list(std::string_view key) const {
        const PropertyValue* v = find(key);
        return v ? v->list() : nullptr;
    }
    const PropertyDictionary* dictionary(std::string_view key) const {
        const PropertyValue* v = find(key);
        return v ? v->dictionary() : nullptr;
    }

    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }

    bool operator==(const PropertyDictionary&) const = default;

private:
    std::map<std::string, PropertyValue, std::less<>> entries_;
};

inline PropertyValue::PropertyValue(PropertyDictionary dictionary)
    : v_(std::make_shared<const PropertyDictionary>(std::move(dictionary))) {}

inline const PropertyDictionary* PropertyValue::dictionary() const {
    auto p = std::get_if<std::shared_ptr<const PropertyDictionary>>(&v_);
    return p ? p->get() : nullptr;
}

inline bool PropertyValue::operator==(const PropertyValue& other) const {
    if (v_.index() != other.v_.index()) return false;
    if (const PropertyDictionary* d = dictionary()) return *d == *other.dictionary();
    return v_ == other.v_;
}

}  // namespace talonby
