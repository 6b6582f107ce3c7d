#include "Identification/OnnxModelInfo.h"

#include <optional>
#include <set>
#include <string_view>

#include "Files/FileBytes.h"
#include "Identification/ClassifierModel.h"

namespace talonby {
namespace {

// A reader of protobuf wire format over a byte range. Every read checks its bounds; a malformed
// encoding makes `ok` false and every later read return nothing.
class Wire {
public:
    explicit Wire(std::string_view bytes) : p_(bytes) {}
    bool atEnd() const { return pos_ >= p_.size() || !ok; }

    std::optional<std::uint64_t> varint() {
        std::uint64_t v = 0;
        for (int shift = 0; shift < 64; shift += 7) {
            if (pos_ >= p_.size()) break;
            auto b = static_cast<unsigned char>(p_[pos_++]);
            v |= static_cast<std::uint64_t>(b & 0x7f) << shift;
            if (!(b & 0x80)) return v;
        }
        ok = false;
        return std::nullopt;
    }
    // The next field: its number, wire type, and for length-delimited fields its bytes.
    struct Field {
        std::uint64_t number;
        int type;
        std::uint64_t value = 0;
        std::string_view bytes;
    };
    std::optional<Field> next() {
        auto key = varint();
        if (!key) return std::nullopt;
        Field f{*key >> 3, static_cast<int>(*key & 7), 0, {}};
        switch (f.type) {
        case 0: {
            auto v = varint();
            if (!v) return std::nullopt;
            f.value = *v;
            return f;
        }
        case 1: return skip(8) ? std::optional<Field>(f) : std::nullopt;
        case 5: return skip(4) ? std::optional<Field>(f) : std::nullopt;
        case 2: {
            auto len = varint();
            if (!len || *len > p_.size() - pos_) {
                ok = false;
                return std::nullopt;
            }
            f.bytes = p_.substr(pos_, *len);
            pos_ += *len;
            return f;
        }
        default: ok = false; return std::nullopt;
        }
    }
    bool ok = true;

private:
    bool skip(std::size_t n) {
        if (n > p_.size() - pos_) {
            ok = false;
            return false;
        }
        pos_ += n;
        return true;
    }
    std::string_view p_;
    std::size_t pos_ = 0;
};

struct ValueInfo {
    std::string name;
    std::vector<std::int64_t> shape;
};

// ValueInfoProto: name = 1, type = 2 (TypeProto: tensor_type = 1 (elem_type = 1, shape = 2
// (TensorShapeProto: dim = 1 (dim_value = 1, dim_param = 2)))).
bool parseValueInfo(std::string_view bytes, ValueInfo& out) {
    Wire w(bytes);
    while (!w.atEnd()) {
        auto f = w.next();
        if (!f) break;
        if (f->number == 1 && f->type == 2) out.name = std::string(f->bytes);
        if (f->number != 2 || f->type != 2) continue;
        Wire type(f->bytes);
        while (!type.atEnd()) {
            auto t = type.next();
            if (!t || t->number != 1 || t->type != 2) continue;
            Wire tensor(t->bytes);
            while (!tensor.atEnd()) {
                auto s = tensor.next();
                if (!s || s->number != 2 || s->type != 2) continue;
                Wire shape(s->bytes);
                while (!shape.atEnd()) {
                    auto d = shape.next();
                    if (!d || d->number != 1 || d->type != 2) continue;
                    std::int64_t value = -1;
                    Wire dim(d->bytes);
                    while (!dim.atEnd()) {
                        auto v = dim.next();
                        if (v && v->number == 1 && v->type == 0)
                            value = static_cast<std::int64_t>(v->value);
                    }
                    if (value <= 0) value = -1;
                    out.shape.push_back(value);
                    if (!dim.ok) return false;
                }
                if (!shape.ok) return false;
            }
            if (!tensor.ok) return false;
        }
        if (!type.ok) return false;
    }
    return w.ok;
}

Error notAModel() {
    return Error::of(Error::Domain::classifier, ClassifierModel::notAModel,
                     "The classifier file is not a readable ONNX model.");
}

}  // namespace

Expected<OnnxModelInfo> OnnxModelInfo::parse(std::string_view bytes) {
    OnnxModelInfo info;
    std::vector<ValueInfo> inputs;
    std::set<std::string> initializers;
    bool sawGraph = false;
    Wire model(bytes);
    while (!model.atEnd()) {
        auto f = model.next();
        if (!f) break;
        if (f->number == 14 && f->type == 2) {  // metadata_props: key = 1, value = 2
            std::pair<std::string, std::string> kv;
            Wire entry(f->bytes);
            while (!entry.atEnd()) {
                auto e = entry.next();
                if (!e || e->type != 2) continue;
                if (e->number == 1) kv.first = std::string(e->bytes);
                if (e->number == 2) kv.second = std::string(e->bytes);
            }
            if (!entry.ok) return notAModel();
            info.metadata.push_back(std::move(kv));
        } else if (f->number == 7 && f->type == 2) {  // graph
            sawGraph = true;
            Wire graph(f->bytes);
            while (!graph.atEnd()) {
                auto g = graph.next();
                if (!g || g->type != 2) continue;
                if (g->number == 5) {  // initializer (TensorProto, name = 8)
                    Wire tensor(g->bytes);
                    while (!tensor.atEnd()) {
                        auto t = tensor.next();
                        if (t && t->number == 8 && t->type == 2) initializers.emplace(t->bytes);
                    }
                    if (!tensor.ok) return notAModel();
                } else if (g->number == 11 || g->number == 12) {
                    ValueInfo vi;
                    if (!parseValueInfo(g->bytes, vi)) return notAModel();
                    if (g->number == 11) inputs.push_back(std::move(vi));
                    else info.outputNames.push_back(std::move(vi.name));
                }
            }
            if (!graph.ok) return notAModel();
        }
    }
    if (!model.ok || !sawGraph) return notAModel();
    for (auto& in : inputs) {
        if (initializers.count(in.name)) continue;
        info.inputName = std::move(in.name);
        info.inputShape = std::move(in.shape);
        return info;
    }
    return notAModel();
}

Expected<OnnxModelInfo> OnnxModelInfo::read(const std::filesystem::path& file) {
    auto bytes = FileBytes::read(file);
    if (!bytes) return bytes.error();
    return parse(*bytes);
}

}  // namespace talonby
