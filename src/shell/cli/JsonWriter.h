#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace shell {

// A member that holds one value, named by its path from the outermost
// object: the keys on the way joined by "." ("cached.sequential_write.kb_per_sec").
// Its text is a string's own (not quoted), a number or a Boolean as the
// JSON has it, and empty for null.
struct JsonScalar {
    std::string Path;
    QByteArray Text;
};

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
    JsonWriter& Boolean(bool value);
    // A null for a value the run does not have.
    JsonWriter& IntegerOrNull(std::optional<std::int64_t> value);
    JsonWriter& BooleanOrNull(std::optional<bool> value);
    JsonWriter& NumberOrNull(std::optional<double> value, int decimals);
    // Fixed to `decimals` places; null for NaN and the infinities.
    JsonWriter& Number(double value, int decimals);
    JsonWriter& Null();

    const QByteArray& Text() const { return text_; }
    // Every member with one value written so far, in order; those inside
    // arrays have no path of their own and are left out.
    const std::vector<JsonScalar>& Scalars() const { return scalars_; }

private:
    void BeforeValue();
    void Open(bool array);
    void Close();
    void Append(const QString& text); // quoted and escaped
    void Keep(QByteArray text);       // the value just written, as a scalar

    struct Opened {
        bool first = true; // nothing written in it yet
        bool array = false;
        std::string path; // of the object, or of the array
    };
    QByteArray text_;
    std::vector<Opened> open_;
    std::vector<JsonScalar> scalars_;
    std::string key_; // the last Key()'s
    bool afterKey_ = false;
};

} // namespace shell
