/*
 * Appends JSON to a text buffer and, alongside, lists the single values with their paths for the
 * CSV tables. A stack of the open objects and arrays says where commas go and what the current
 * path is. A value passes through BeforeValue for its comma, is appended, and is then handed to
 * Keep. Callers must pair each Begin with its End and give a Key before each value in an object.
 */
#include "shell/cli/JsonWriter.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace shell {

// In an object the comma belongs before the key, so a value right after a key only clears the
// flag. For {"a":1,"b":2} the comma comes from Key("b"), not from the 2.
void JsonWriter::BeforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!open_.empty()) {
        if (!open_.back().first)
            text_ += ',';
        open_.back().first = false;
    }
}

void JsonWriter::Open(bool array)
{
    BeforeValue();
    text_ += array ? '[' : '{';
    Opened opened;
    opened.array = array;
    // The path must be taken now, as the next Key overwrites key_. Object "cached" holding object
    // "sequential_write" gives "cached.sequential_write". The outermost object has an empty path,
    // which is why no leading dot is added.
    if (!open_.empty() && !open_.back().array)
        opened.path = open_.back().path.empty() ? key_ : open_.back().path + '.' + key_;
    open_.push_back(std::move(opened));
}

// Needs an open object or array; the bracket to write comes from the stack, not from which End
// function was called.
void JsonWriter::Close()
{
    text_ += open_.back().array ? ']' : '}';
    open_.pop_back();
}

void JsonWriter::Keep(QByteArray text)
{
    // An array at any depth rules the value out, not just the innermost container: an object
    // inside an array has members too, but their paths would repeat from element to element.
    const bool inArray = std::any_of(open_.begin(), open_.end(), [](const Opened& o) { return o.array; });
    if (open_.empty() || inArray)
        return;
    const std::string& at = open_.back().path;
    scalars_.push_back({at.empty() ? key_ : at + '.' + key_, std::move(text)});
}

JsonWriter& JsonWriter::BeginObject()
{
    Open(false);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    Close();
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    Open(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    Close();
    return *this;
}

// The comma is settled before the name, and afterKey_ then keeps the value from adding another.
JsonWriter& JsonWriter::Key(const char* name)
{
    BeforeValue();
    Append(QString::fromUtf8(name));
    text_ += ':';
    key_ = name;
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const QString& text)
{
    BeforeValue();
    Append(text);
    // Kept without quotes or escapes, as the CSV side applies its own quoting.
    Keep(text.toUtf8());
    return *this;
}

JsonWriter& JsonWriter::String(const std::string& utf8)
{
    // Through QString, so that bytes that are no UTF-8 (a file name's)
    // become U+FFFD and the line stays valid JSON.
    return String(QString::fromStdString(utf8));
}

void JsonWriter::Append(const QString& text)
{
    text_ += '"';
    for (const char c : text.toUtf8()) {
        switch (c) {
        case '"':
            text_ += "\\\"";
            break;
        case '\\':
            text_ += "\\\\";
            break;
        case '\n':
            text_ += "\\n";
            break;
        case '\r':
            text_ += "\\r";
            break;
        case '\t':
            text_ += "\\t";
            break;
        default:
            if (static_cast<unsigned char>(c) < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", unsigned(c));
                text_ += escaped;
            } else {
                text_ += c;
            }
        }
    }
    text_ += '"';
}

JsonWriter& JsonWriter::StringOrNull(const QString& text)
{
    return text.isEmpty() ? Null() : String(text);
}

JsonWriter& JsonWriter::StringOrNull(const std::string& utf8)
{
    return utf8.empty() ? Null() : String(utf8);
}

JsonWriter& JsonWriter::Integer(std::int64_t value)
{
    BeforeValue();
    const QByteArray digits = QByteArray::number(qint64(value));
    text_ += digits;
    Keep(digits);
    return *this;
}

JsonWriter& JsonWriter::Boolean(bool value)
{
    BeforeValue();
    text_ += value ? "true" : "false";
    Keep(value ? "true" : "false");
    return *this;
}

JsonWriter& JsonWriter::IntegerOrNull(std::optional<std::int64_t> value)
{
    return value ? Integer(*value) : Null();
}

JsonWriter& JsonWriter::BooleanOrNull(std::optional<bool> value)
{
    return value ? Boolean(*value) : Null();
}

JsonWriter& JsonWriter::NumberOrNull(std::optional<double> value, int decimals)
{
    return value ? Number(*value, decimals) : Null();
}

JsonWriter& JsonWriter::Number(double value, int decimals)
{
    // Tested before BeforeValue, because Null calls it itself; a second call would put a comma
    // between key and value.
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    const QByteArray digits = QByteArray::number(value, 'f', decimals);
    text_ += digits;
    Keep(digits);
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    text_ += "null";
    Keep({});
    return *this;
}

} // namespace shell
