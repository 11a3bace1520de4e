#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// JSON written as it goes, members in the order given (QJsonObject sorts
// them), on one line without blanks.
class JsonWriter {
public:
    JsonWriter& BeginObject();
    JsonWriter& EndObject();
    JsonWriter& BeginArray();
    JsonWriter& EndArray();
    JsonWriter& Key(const char* name);
    JsonWriter& String(const QString& text);
    JsonWriter& String(const std::string& utf8);
    // A null for an empty text: a field the run has no value for.
    JsonWriter& StringOrNull(const QString& text);
    JsonWriter& StringOrNull(const std::string& utf8);
    JsonWriter& Integer(std::int64_t value);
    JsonWriter& IntegerOrNull(std::optional<std::int64_t> value);
    // Fixed to `decimals` places; null for NaN and the infinities.
    JsonWriter& Number(double value, int decimals);
    JsonWriter& Null();

    const QByteArray& Text() const { return text_; }

private:
    void BeforeValue();
    void Append(const QString& text); // quoted and escaped

    QByteArray text_;
    std::vector<bool> first_; // per open object or array: nothing written in it yet
    bool afterKey_ = false;
};

} // namespace shell
