// The translation engine: reads the input in units, lets the indicator pass
// build each work line, and walks it with literal copying, the command
// table, the exception tables, the current table and the unmatched rule.
#pragma once
#include "line_buffer.h"
#include "matcher.h"
#include "settings.h"
#include "streams.h"
#include "table_store.h"

#include <atomic>
#include <cstdint>

namespace pinx {

struct EngineOptions {
    bool backTranslation = false;
    bool commandsOff = false;
    bool capitalIndicators = false;
    bool keepLineBreaks = false;
    bool dropUnmatched = false;
    bool exceptionsOn = true;
};

// Called on the translating thread with the progress in per mille.
struct Progress {
    void (*callback)(void* context, int32_t permille) = nullptr;
    void* context = nullptr;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual uint32_t ticks() = 0;  // milliseconds, wrapping
};

class Engine {
public:
    Engine(TableStore& store, Settings& settings) : store_(store), settings_(settings) {}

    void translateAll(const EngineOptions& options, InputStream& in, OutputStream& out, const Progress& progress,
                      Clock& clock, const std::atomic<int>& abort);

    // State that outlasts a translation.
    bool letterRules() const { return letterRules_; }
    void setLetterRules(bool on) { letterRules_ = on; }
    int capitalState() const { return capitalState_; }
    void resetSession();

private:
    enum ReadingState { READ_NORMAL = 0, READ_REMAINDER = 1, READ_COMMAND = 2, READ_WANT_ARGUMENT = 3,
                        READ_ARGUMENT = 4 };

    bool stopped() const;
    void reportProgress(int32_t permille);
    void readUnit();
    void readLine();
    void readArgument();
    void readRemainder();
    bool splitCommandWord();
    bool commandAt(size_t start);
    void buildWorkLine();
    void translateUnit();
    void step();
    bool applyFrom(const RuleTable& table);
    bool matchExceptionTables();
    void applyRule(const RuleTable& table, const Rule& r);
    void passSpace();
    void runCommand();
    void switchTable(bool addException);
    void emit(char16_t c, bool convert);
    void emitUnmatched(char16_t input);
    void tail();
    bool isSourceEnd(int32_t source) const { return source == int32_t(in_->length()); }

    TableStore& store_;
    Settings& settings_;

    // Kept across translations.
    bool letterRules_ = true;
    int capitalState_ = 0;

    // Per translation.
    EngineOptions o_;
    char16_t mode_ = u'1';
    int readingState_ = READ_NORMAL;
    bool literal_ = false;
    bool keepLines_ = false;
    bool keepNextBreak_ = false;
    bool endOfInput_ = false;
    bool lastWasBreak_ = false;
    size_t pos_ = 0;

    InputStream* in_ = nullptr;
    OutputStream* out_ = nullptr;
    const std::atomic<int>* abort_ = nullptr;
    void (*progressCallback_)(void*, int32_t) = nullptr;
    void* progressContext_ = nullptr;

    LineBuffer unit_, remainder_, work_;
    WordEdges edges_;
};

} // namespace pinx
