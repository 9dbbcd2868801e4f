#pragma once
// A record's one list of fields, bound to the members of its struct: the record kit's FieldSpec
// (name, kind, default) with the member it fills. Reading (through the kit), writing and
// answering all go through the list, so a field added to the list is read, written and answered
// everywhere, in its declared place.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillary {

namespace json_fields {

// From the kit's record object, whose members already have their kind (defaults filled in).
inline void take(Json& from, std::string& to) {
    if (from.is_string()) to = std::move(from.get_ref<std::string&>());
}
inline void take(Json& from, int64_t& to) {
    if (from.is_number_integer()) to = from.get<int64_t>();
}
inline void take(Json& from, bool& to) {
    if (from.is_boolean()) to = from.get<bool>();
}
inline void take(Json& from, std::optional<std::string>& to) {
    if (from.is_string())
        to = std::move(from.get_ref<std::string&>());
    else
        to.reset();
}
inline void take(Json& from, std::vector<std::string>& to) {
    to.clear();
    if (!from.is_array()) return;
    to.reserve(from.size());
    for (Json& e : from)
        if (e.is_string()) to.push_back(std::move(e.get_ref<std::string&>()));
}
inline void take(Json& from, Json& to) { to = std::move(from); }

// Compact text, as the stored files and the answers write it.
inline void append(std::string& out, const std::string& v) { append_json_string(out, v); }
inline void append(std::string& out, int64_t v) { out += std::to_string(v); }
inline void append(std::string& out, bool v) { out += v ? "true" : "false"; }
inline void append(std::string& out, const std::optional<std::string>& v) {
    if (v)
        append_json_string(out, *v);
    else
        out += "null";
}
inline void append(std::string& out, const std::vector<std::string>& v) {
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, v[i]);
    }
    out += ']';
}
inline void append(std::string& out, const Json& v) { append_json(out, v); }

inline Json value(const std::optional<std::string>& v) { return v ? Json(*v) : Json(nullptr); }
template <class V> Json value(const V& v) { return Json(v); }

}  // namespace json_fields

template <class T> struct BoundField {
    FieldSpec spec;
    std::function<void(Json& from, T& to)> take;
    std::function<void(std::string& out, const T& from)> append;
    std::function<Json(const T& from)> value;
};

// The field `spec` bound to the member `member` of T (or of a base of T).
template <class T, class C, class M> BoundField<T> bind_field(FieldSpec spec, M C::*member) {
    return BoundField<T>{std::move(spec), [member](Json& from, T& to) { json_fields::take(from, to.*member); },
                         [member](std::string& out, const T& from) { json_fields::append(out, from.*member); },
                         [member](const T& from) { return json_fields::value(from.*member); }};
}

// The same fields for a struct derived from T.
template <class D, class T> std::vector<BoundField<D>> widen_fields(const std::vector<BoundField<T>>& fields) {
    std::vector<BoundField<D>> out;
    for (const BoundField<T>& f : fields)
        out.push_back(BoundField<D>{f.spec, [take = f.take](Json& from, D& to) { take(from, to); },
                                    [append = f.append](std::string& out, const D& from) { append(out, from); },
                                    [value = f.value](const D& from) { return value(from); }});
    return out;
}

// The kit's RecordSpec of the list, for reading and for the answers' key order.
template <class T> RecordSpec record_spec(std::string_view name, const std::vector<BoundField<T>>& fields) {
    RecordSpec spec{name, {}};
    for (const BoundField<T>& f : fields) spec.fields.push_back(f.spec);
    return spec;
}

// The struct from the kit's record object (as read_record answers it).
template <class T> T from_record(Json& record, const std::vector<BoundField<T>>& fields) {
    T out{};
    for (const BoundField<T>& f : fields) {
        auto it = record.find(f.spec.name);
        if (it != record.end()) f.take(*it, out);
    }
    return out;
}

// Compact JSON, every field in declared order.
template <class T> void append_fields(std::string& out, const T& record, const std::vector<BoundField<T>>& fields) {
    out += '{';
    for (size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ',';
        append_json_string(out, fields[i].spec.name);
        out += ':';
        fields[i].append(out, record);
    }
    out += '}';
}

// The record as a JSON object (the answers; the dispatcher writes it in its declared key order).
template <class T> Json fields_value(const T& record, const std::vector<BoundField<T>>& fields) {
    Json out = Json::object();
    auto& members = out.get_ref<Json::object_t&>();
    for (const BoundField<T>& f : fields) members.emplace(std::string(f.spec.name), f.value(record));
    return out;
}

// A list of nested records, each element bound by its own field list: `element` is the kit's
// spec of one (record_spec of `fields`). Both must live as long as the field made here.
template <class T, class C, class E>
BoundField<T> bind_record_list(FieldSpec spec, std::vector<E> C::*member, const RecordSpec& element,
                               const std::vector<BoundField<E>>& fields) {
    spec.kind = FieldKind::RecordList;
    spec.record = &element;
    const std::vector<BoundField<E>>* list = &fields;
    return BoundField<T>{std::move(spec),
                         [member, list](Json& from, T& to) {
                             std::vector<E>& out = to.*member;
                             out.clear();
                             if (!from.is_array()) return;
                             out.reserve(from.size());
                             for (Json& e : from) out.push_back(from_record(e, *list));
                         },
                         [member, list](std::string& out, const T& from) {
                             const std::vector<E>& items = from.*member;
                             out += '[';
                             for (size_t i = 0; i < items.size(); ++i) {
                                 if (i) out += ',';
                                 append_fields(out, items[i], *list);
                             }
                             out += ']';
                         },
                         [member, list](const T& from) {
                             Json out = Json::array();
                             for (const E& e : from.*member) out.push_back(fields_value(e, *list));
                             return out;
                         }};
}

}  // namespace quillary
