// The OBJ lexer: the statements of a stretch of text as their tokens.
// Internal to simhost/obj (the reader's passes and the writer's vertex
// spans); defined here whole, so that its loops inline into theirs.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "simhost/obj/obj_byte_scan.h"

namespace simhost::cli::obj_detail {

struct Token {
    size_t           begin = 0;  // byte offset in the text
    std::string_view text;
};

// The statements of a stretch of the text, each as its tokens: blanks
// separate tokens, "#" starts a comment to the end of the line, and a
// backslash at the end of a line joins the next line to the statement.
class Lexer {
public:
    Lexer(std::string_view text, size_t begin, size_t end)
        : text_(text.data()), size_(text.size()), pos_(text.data() + begin), end_(text.data() + end)
    {
    }

    // The tokens of the next statement; false at the end of the stretch.
    bool next(std::vector<Token>& tokens)
    {
        tokens.clear();
        if (pos_ >= end_)
            return false;
        const char* p = pos_;
        while (p < end_) {
            switch (classOf(*p)) {
            case kBlankChar:
                ++p;
                break;
            case kLineEndChar:
                pos_ = afterLineEnd(p);
                return true;
            case kCommentChar:
                while (p < end_ && classOf(*p) != kLineEndChar)
                    ++p;
                break;
            case kBackslash:
                if (continuationAt(p)) {
                    p = afterLineEnd(p + 1);
                    break;
                }
                [[fallthrough]];
            default: {
                const char* begin = p;
                for (;;) {
                    p = tokenStop(p, end_);
                    if (p < end_ && (classOf(*p) == kPlain || (*p == '\\' && !continuationAt(p)))) {
                        ++p;
                        continue;
                    }
                    break;
                }
                tokens.push_back(Token{static_cast<size_t>(begin - text_),
                                       std::string_view(begin, static_cast<size_t>(p - begin))});
            }
            }
        }
        pos_ = p;
        return true;
    }

    // Where the next statement starts; a reader that read it by itself
    // hands back where the one after it starts.
    const char* position() const { return pos_; }
    void        resume(const char* next) { pos_ = next; }

    // Past the next statement as next() reads it, with only its first token
    // in tokens, and all of them where allTokens(first) says so; false at
    // the end of the stretch. Quicker than next() for a statement of plain
    // tokens on one line, which it reads by itself; any other it hands to
    // next().
    template <typename AllTokens>
    bool skim(std::vector<Token>& tokens, const AllTokens& allTokens)
    {
        tokens.clear();
        if (pos_ >= end_)
            return false;
        const char* p = pos_;
        while (p < end_ && classOf(*p) == kBlankChar)
            ++p;
        const char* after = plainTokenEnd(p, end_);
        if (after == nullptr)
            return next(tokens);
        tokens.push_back(token(p, after));
        p = after;
        if (allTokens(tokens[0].text)) {
            while (nextOnLine(p, end_)) {
                after = plainTokenEnd(p, end_);
                if (after == nullptr)
                    return restart(tokens);
                tokens.push_back(token(p, after));
                p = after;
            }
        } else {
            for (;;) {
                p = statementStop(p, end_);
                if (p == end_ || classOf(*p) == kLineEndChar)
                    break;
                // A "#" after a blank starts a comment, in which a backslash
                // joins no line; one inside a token is part of it.
                if (*p == '#' && classOf(p[-1]) == kBlankChar) {
                    p = lineEndFrom(p, end_);
                    break;
                }
                if (*p == '\\' || *p == '#')
                    return restart(tokens);
                ++p;
            }
        }
        pos_ = afterLineEnd(p);
        return true;
    }

    // As skim(), but without the tokens: the statement's first token in
    // first and how many tokens it has in count, all of them counted where
    // allTokens(first) says so (1 otherwise); false at the end of the
    // stretch. Quicker than skim() for a statement of many tokens, none of
    // which is kept; scratch holds the tokens of one that next() reads.
    template <typename AllTokens>
    bool skimCount(std::vector<Token>& scratch, std::string_view& first, size_t& count, const AllTokens& allTokens)
    {
        if (pos_ >= end_)
            return false;
        const char* p = pos_;
        while (p < end_ && classOf(*p) == kBlankChar)
            ++p;
        const char* after = plainTokenEnd(p, end_);
        if (after != nullptr && allTokens(std::string_view(p, static_cast<size_t>(after - p)))) {
            const std::string_view keyword(p, static_cast<size_t>(after - p));
            size_t tokens = 1;
            for (p = after; nextOnLine(p, end_); p = after, ++tokens) {
                after = plainTokenEnd(p, end_);
                if (after == nullptr)
                    return counted(next(scratch), scratch, first, count);
            }
            first = keyword;
            count = tokens;
            pos_ = afterLineEnd(p);
            return true;
        }
        return counted(skim(scratch, allTokens), scratch, first, count);
    }

private:
    static bool counted(bool more, const std::vector<Token>& tokens, std::string_view& first, size_t& count)
    {
        first = tokens.empty() ? std::string_view() : tokens[0].text;
        count = tokens.size();
        return more;
    }

    Token token(const char* begin, const char* end) const
    {
        return Token{static_cast<size_t>(begin - text_), std::string_view(begin, static_cast<size_t>(end - begin))};
    }

    // The statement at pos_ read again, by next().
    bool restart(std::vector<Token>& tokens)
    {
        tokens.clear();
        return next(tokens);
    }

    bool continuationAt(const char* p) const
    {
        return *p == '\\' && (p + 1 == text_ + size_ || classOf(p[1]) == kLineEndChar);
    }

    const char* afterLineEnd(const char* p) const { return obj_detail::afterLineEnd(p, end_); }

    const char* text_;
    size_t      size_;
    const char* pos_;
    const char* end_;
};

}  // namespace simhost::cli::obj_detail
