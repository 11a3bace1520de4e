#include "shell/cli/JsonWriter.h"

#include <cmath>
#include <cstdio>

namespace shell {

void JsonWriter::BeforeValue()
{
    if (afterKey_) {
        afterKey_ = false;
        return;
    }
    if (!first_.empty()) {
        if (!first_.back())
            text_ += ',';
        first_.back() = false;
    }
}

JsonWriter& JsonWriter::BeginObject()
{
    BeforeValue();
    text_ += '{';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndObject()
{
    text_ += '}';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::BeginArray()
{
    BeforeValue();
    text_ += '[';
    first_.push_back(true);
    return *this;
}

JsonWriter& JsonWriter::EndArray()
{
    text_ += ']';
    first_.pop_back();
    return *this;
}

JsonWriter& JsonWriter::Key(const char* name)
{
    BeforeValue();
    Append(QString::fromUtf8(name));
    text_ += ':';
    afterKey_ = true;
    return *this;
}

JsonWriter& JsonWriter::String(const QString& text)
{
    BeforeValue();
    Append(text);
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
    text_ += QByteArray::number(qint64(value));
    return *this;
}

JsonWriter& JsonWriter::IntegerOrNull(std::optional<std::int64_t> value)
{
    return value ? Integer(*value) : Null();
}

JsonWriter& JsonWriter::Number(double value, int decimals)
{
    if (!std::isfinite(value))
        return Null();
    BeforeValue();
    text_ += QByteArray::number(value, 'f', decimals);
    return *this;
}

JsonWriter& JsonWriter::Null()
{
    BeforeValue();
    text_ += "null";
    return *this;
}

} // namespace shell
