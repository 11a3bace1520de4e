#pragma once

#include "Product.h"
#include "TransferProfile.h"

#include <QString>

#include <cstdint>
#include <string>

namespace engine {

enum class TestDataKind { Zeroes, Random, File };

// What a run takes from the setup window, read once when it begins. The
// values given here are the setup window's start-up defaults.
struct BenchmarkSettings {
    // The drive's folder, as the system has its name; empty: the home
    // folder, drive c. The run is made there, whatever its label.
    std::string DriveFolder;
    // The drive's label, for the report's drive line only: "c", ...,
    // "z", "aa", ... in lower case.
    QString DriveLetter = QStringLiteral("c");
    std::int16_t SizeIndex = 4; // index into kSizeTexts: 2^i megabytes
    QString SizeText = QString::fromLatin1(kSizeTexts[std::size_t(SizeIndex)]);
    TestDataKind DataKind = TestDataKind::Zeroes;
    bool CdTest = false;
    QString SelectedFileName;
    TransferProfile Profile; // Classic unless chosen
    // Each of the two pauses before the cached reads; 0 makes none.
    int SettleSeconds = 5;
};

inline constexpr int kLongestSettle = 600;

// Where the results window reads its settings and the two lines of the
// setup window that the printout repeats.
class SettingsSource {
public:
    virtual ~SettingsSource() = default;
    virtual BenchmarkSettings CurrentSettings() const = 0;
    virtual QString VersionLine() const = 0;
    virtual QString NoticeLine() const = 0;
};

// Settings held as plain values: the start-up defaults unless changed.
class FixedSettings : public SettingsSource {
public:
    BenchmarkSettings Settings;
    QString Version = QString::fromLatin1(kVersionLine);
    QString Notice = QString::fromLatin1(kNoticeLine);

    BenchmarkSettings CurrentSettings() const override { return Settings; }
    QString VersionLine() const override { return Version; }
    QString NoticeLine() const override { return Notice; }
};

} // namespace engine
