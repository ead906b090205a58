/*
 * Turns text into a token list in one forward scan, keeping a current file and line beside the
 * read offset. Each round skips blanks and comments, notes the position, then consumes one token.
 * Include markers are scanned as ordinary identifiers but yield no token: entering saves the
 * position on a stack and switches to the named file, leaving goes back to the saved one. A helper
 * that steps over a newline must count it, or later positions drift.
 */
#include "tools/fxpack/FxLexer.h"

#include <cctype>
#include <cstring>

namespace fxpack {
namespace {

bool IsAlnum(char c)
{
    // The cast matters: passing a negative char to the ctype functions is undefined, and bytes
    // above 0x7F can be negative.
    return std::isalnum(static_cast<unsigned char>(c)) != 0;
}
bool IsDigit(char c)
{
    return std::isdigit(static_cast<unsigned char>(c)) != 0;
}

class Lexer {
public:
    Lexer(const std::string& text, const std::string& file) : text_(text)
    {
        pos_.file = file;
        pos_.line = 1;
    }

    std::vector<Token> Run()
    {
        std::vector<Token> out;
        while (true) {
            SkipSpace();
            Token t;
            // Taken before the token is consumed, so a string spanning lines reports the line it
            // starts on.
            t.pos = pos_;
            if (at_ >= text_.size()) {
                t.kind = Token::Kind::End;
                out.push_back(t);
                return out;
            }
            char c = text_[at_];
            if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
                size_t b = at_;
                while (at_ < text_.size() && (IsAlnum(text_[at_]) || text_[at_] == '_'))
                    ++at_;
                t.kind = Token::Kind::Identifier;
                t.text = text_.substr(b, at_ - b);
                if (t.text == kEnterMarker) {
                    HandleEnter();
                    continue;
                }
                if (t.text == kLeaveMarker) {
                    HandleLeave();
                    continue;
                }
            } else if (std::isdigit(static_cast<unsigned char>(c)) ||
                       (c == '.' && at_ + 1 < text_.size() && IsDigit(text_[at_ + 1]))) {
                // A sign is not part of the number: -1.5f gives the punctuation - and then the
                // number 1.5f, with the suffix kept in its text.
                size_t b = at_;
                if (c == '0' && at_ + 1 < text_.size() && (text_[at_ + 1] == 'x' || text_[at_ + 1] == 'X')) {
                    at_ += 2;
                    while (at_ < text_.size() && std::isxdigit(static_cast<unsigned char>(text_[at_])))
                        ++at_;
                } else {
                    while (at_ < text_.size() && (IsDigit(text_[at_]) || text_[at_] == '.'))
                        ++at_;
                    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
                        ++at_;
                        if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-'))
                            ++at_;
                        while (at_ < text_.size() && std::isdigit(static_cast<unsigned char>(text_[at_])))
                            ++at_;
                    }
                }
                // strchr also matches the terminating zero of its list, so a NUL byte in the text
                // needs the extra test to end the number.
                while (at_ < text_.size() && std::strchr("fFhHuUlL", text_[at_]) && text_[at_] != 0)
                    ++at_;
                t.kind = Token::Kind::Number;
                t.text = text_.substr(b, at_ - b);
            } else if (c == '"') {
                t.kind = Token::Kind::String;
                t.text = ReadString();
            } else {
                t.kind = Token::Kind::Punct;
                t.text = std::string(1, c);
                ++at_;
            }
            out.push_back(t);
        }
    }

private:
    void SkipSpace()
    {
        while (at_ < text_.size()) {
            char c = text_[at_];
            if (c == '\n') {
                ++pos_.line;
                ++at_;
            } else if (std::isspace(static_cast<unsigned char>(c))) {
                ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '/') {
                while (at_ < text_.size() && text_[at_] != '\n')
                    ++at_;
            } else if (c == '/' && at_ + 1 < text_.size() && text_[at_ + 1] == '*') {
                at_ += 2;
                while (at_ + 1 < text_.size() && !(text_[at_] == '*' && text_[at_ + 1] == '/')) {
                    if (text_[at_] == '\n')
                        ++pos_.line;
                    ++at_;
                }
                at_ = at_ + 2 < text_.size() ? at_ + 2 : text_.size();
            } else {
                break;
            }
        }
    }

    std::string ReadString()
    {
        std::string s;
        ++at_;
        while (at_ < text_.size() && text_[at_] != '"') {
            // The backslash is dropped and the character after it is kept as it stands, so \" puts
            // a quote in the string instead of ending it.
            if (text_[at_] == '\\' && at_ + 1 < text_.size())
                ++at_;
            if (text_[at_] == '\n')
                ++pos_.line;
            s += text_[at_++];
        }
        if (at_ < text_.size())
            ++at_;
        return s;
    }

    // The included file's text starts on the line after the marker.
    void HandleEnter()
    {
        SkipSpace();
        std::string name = at_ < text_.size() && text_[at_] == '"' ? ReadString() : std::string("?");
        stack_.push_back(pos_);
        pos_.file = name;
        // The newline after the marker's file name raises this to 1 for the first included line.
        pos_.line = 0;
    }

    // The preprocessor ends the directive's line before the included text and
    // the marker's line after it; the including file resumes on the line
    // after its #include directive.
    void HandleLeave()
    {
        if (stack_.empty())
            return;
        pos_ = stack_.back();
        stack_.pop_back();
        pos_.line -= 2;
    }

    // Borrowed, so the text must outlive the lexer; Tokenize keeps to this by using a temporary.
    const std::string& text_;
    size_t at_ = 0;
    SourcePos pos_;
    std::vector<SourcePos> stack_;
};

} // namespace

std::vector<Token> Tokenize(const std::string& text, const std::string& fileName)
{
    return Lexer(text, fileName).Run();
}

} // namespace fxpack
