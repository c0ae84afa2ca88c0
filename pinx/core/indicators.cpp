#include "indicators.h"

#include "char_class.h"

#include <vector>

namespace pinx {
namespace {

bool isWordEndChar(char16_t c) { return c == u'-' || c == u'/' || c == u' '; }
bool isAlnum(char16_t c) { return CharFlags(c) & (CC_LETTER | CC_DIGIT); }

// Next-index arrays over the unit, so that the passage tests look ahead in
// constant time; without them text with no spaces would make them
// quadratic.
struct UnitScan {
    size_t n = 0;  // index of the NUL entry
    std::vector<uint32_t> nextLower, nextUpper, nextLetter, nextWordEnd, alnumEnd, letteredRun, upperEnd;

    void build(const LineBuffer& u)
    {
        n = u.size() - 1;
        for (auto* v : {&nextLower, &nextUpper, &nextLetter, &nextWordEnd, &alnumEnd, &letteredRun, &upperEnd})
            v->assign(n + 1, uint32_t(n));
        for (size_t k = n; k-- > 0;) {
            char16_t c = u[k].work;
            uint16_t f = CharFlags(c);
            nextLower[k] = (f & CC_LOWER) ? k : nextLower[k + 1];
            nextUpper[k] = (f & CC_UPPER) ? k : nextUpper[k + 1];
            nextLetter[k] = (f & CC_LETTER) ? k : nextLetter[k + 1];
            nextWordEnd[k] = isWordEndChar(c) ? k : nextWordEnd[k + 1];
            bool alnum = f & (CC_LETTER | CC_DIGIT);
            alnumEnd[k] = alnum ? (k + 1 < n && isAlnum(u[k + 1].work) ? alnumEnd[k + 1] : k + 1) : k;
            bool runStart = alnum && (k == 0 || !isAlnum(u[k - 1].work));
            letteredRun[k] = runStart && nextLetter[k] < alnumEnd[k] ? k : letteredRun[k + 1];
            upperEnd[k] = (f & CC_UPPER) ? (k + 1 < n && IsUpper(u[k + 1].work) ? upperEnd[k + 1] : k + 1) : k;
        }
    }
    bool hasLower(size_t from, size_t to) const { return nextLower[from] < to; }
    bool hasUpper(size_t from, size_t to) const { return nextUpper[from] < to; }
};

class Pass {
public:
    Pass(const LineBuffer& unit, const IndicatorOptions& o, LineBuffer& work)
        : u_(unit), o_(o), w_(work), n_(unit.size() - 1) {}

    void run()
    {
        const bool markers = !o_.literal && !o_.backTranslation;
        const bool caps = markers && o_.capitals && o_.mode != 0;
        const bool letterSign = markers && o_.mode != 3;
        const bool passages = caps && (o_.mode == 2 || o_.mode == 4);
        if (passages)
            scan_.build(u_);

        bool leading = true;
        for (size_t k = 1; k < n_; ++k) {
            char16_t c = u_[k].work;
            if (c == u' ') {
                bool keep = (leading && o_.keepLeadingSpaces) || u_[k - 1].work != u' ';
                if (!keep)
                    continue;
            } else {
                leading = false;
            }
            bool inserted = false;
            if (passages) {
                if (passageStep(k, inserted))
                    continue;
            } else if (caps && o_.mode == 1) {
                if (wordStart(k) && isCapsWord(k)) {
                    marker(kCapitalWord, u_[k].source);
                    k = copyLetters(k);
                    continue;
                }
                if (IsUpper(c)) {
                    marker(kCapitalLetter, u_[k].source);
                    inserted = true;
                }
            } else if (caps && o_.mode == 3 && IsUpper(c)) {
                marker(kCapitalLetter, u_[k].source);
                inserted = true;
            }
            if (!inserted && letterSign && letterSignNeeded(k))
                marker(kLetterSign, u_[k].source);
            copy(k);
        }
        if (w_.empty() || !IsSpace(w_.back().work))
            w_.push(u' ', -1);
    }

private:
    // Modes 2 and 4; true when the character (and its word) was handled.
    bool passageStep(size_t& k, bool& inserted)
    {
        char16_t c = u_[k].work;
        if (!inPassage_ && !inRun_) {
            if (wordStart(k) && isCapsPassage(k)) {
                marker(kCapitalPassage, u_[k].source);
                k = copyLetters(k);
                inPassage_ = true;
                return true;
            }
            if (wordStart(k) && isCapsWord(k)) {
                marker(kCapitalWord, u_[k].source);
                k = copyLetters(k);
                return true;
            }
            if (isCapsRun(k)) {
                marker(kCapitalWord, u_[k].source);
                inRun_ = inserted = true;
            } else if (IsUpper(c)) {
                marker(kCapitalLetter, u_[k].source);
                inserted = true;
            }
        }
        if (inPassage_ && o_.mode == 2 && passageEnds(k)) {
            marker(kCapitalEnd, u_[k - 1].source);
            inPassage_ = false;
            inserted = true;
        }
        if (inPassage_ && o_.mode == 4 && lastPassageWord(k)) {
            marker(kCapitalWord, u_[k].source);
            k = copyLetters(k);
            inPassage_ = false;
            return true;
        }
        if (inRun_ && wordEnds(k)) {
            marker(kCapitalEnd, u_[k - 1].source);
            inRun_ = false;
            inserted = true;
        }
        return false;
    }

    void copy(size_t k) { w_.push(CharUpper(u_[k].work), u_[k].input, u_[k].source); }

    void marker(const char16_t* m, int32_t source)
    {
        for (; *m; ++m)
            w_.push(*m, source);
    }

    // Copies the run of letters from k; returns the index of its last letter.
    size_t copyLetters(size_t k)
    {
        for (; k < n_ && IsLetter(u_[k].work); ++k)
            copy(k);
        return k - 1;
    }

    bool wordStart(size_t k) const
    {
        return CharFlags(u_[k - 1].work) & (CC_SPACE | CC_PUNCT | CC_DIGIT);
    }

    bool letterSignNeeded(size_t k) const
    {
        if (!IsLetter(u_[k].work) || !IsSpace(u_[k - 1].work))
            return false;
        bool digit = false;
        for (size_t j = k; j < n_; ++j) {
            char16_t c = u_[j].work;
            if (IsSpace(c) || c == u'~' || c == u'\\')
                break;
            if (c == u'=')
                return false;
            digit = digit || IsDigit(c);
        }
        return digit;
    }

    // The word is the run of letters from k.
    bool isCapsWord(size_t k) const
    {
        size_t letters = 0;
        for (size_t j = k; j < n_ && IsLetter(u_[j].work); ++j, ++letters)
            if (IsLower(u_[j].work))
                return false;
        return letters >= 2 && IsUpper(u_[k].work);
    }

    // The next three words (runs of letters and digits, digit-only runs
    // passed over) have capitals and no lower-case letters.
    bool isCapsPassage(size_t k) const
    {
        if (!IsUpper(u_[k].work))
            return false;
        size_t start = k;
        for (int words = 0; words < 3; ++words) {
            if (start >= scan_.n)
                return false;
            size_t end = scan_.alnumEnd[start];
            if (scan_.hasLower(start, end) || !scan_.hasUpper(start, end))
                return false;
            start = scan_.letteredRun[end];
        }
        return true;
    }

    bool isCapsRun(size_t k) const
    {
        size_t end = scan_.upperEnd[k];
        if (end - k < 3)
            return false;
        char16_t next = u_[end].work;
        if (IsLetter(u_[k - 1].work))
            return !IsDigit(next);
        return IsLower(next);
    }

    bool wordEnds(size_t k) const
    {
        char16_t c = u_[k].work;
        return isWordEndChar(c) || IsLower(c);
    }

    bool nextWordHasLower(size_t from) const
    {
        size_t q = scan_.nextLetter[from];
        return q >= scan_.n || scan_.hasLower(q, scan_.alnumEnd[q]);
    }

    bool passageEnds(size_t k) const { return wordEnds(k) && nextWordHasLower(k); }

    bool lastPassageWord(size_t k) const
    {
        return IsLetter(u_[k].work) && nextWordHasLower(scan_.nextWordEnd[k]);
    }

    const LineBuffer& u_;
    const IndicatorOptions& o_;
    LineBuffer& w_;
    const size_t n_;
    UnitScan scan_;
    bool inPassage_ = false;
    bool inRun_ = false;
};

} // namespace

void InsertIndicators(const LineBuffer& unit, const IndicatorOptions& options, LineBuffer& work)
{
    work.clear();
    work.push(u' ', -1);
    if (options.copyOnly) {
        for (size_t k = 1; k + 1 < unit.size(); ++k)
            work.push(unit[k].work, unit[k].input, unit[k].source);
    } else {
        Pass(unit, options, work).run();
    }
    work.push(0, -1);
}

} // namespace pinx
