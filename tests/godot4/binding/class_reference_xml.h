// A reader of the class reference XML the library loads into the editor's
// help, for the tests that look inside it (entry_test.cpp,
// class_reference_test.cpp).
#pragma once

#include <map>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace osc::godot4_test {

// A document read by the rules of XML 1.0 that the class reference can
// meet: the declaration, elements, attributes, character and entity
// references, comments. Anything else, or anything unbalanced, throws.
struct Element {
    // Compared with the end tag as plain text, so a prefix such as "a:b" is simply part of the
    // name.
    std::string name;
    std::map<std::string, std::string> attributes;
    std::vector<Element> children;
    // The character data directly inside this element, joined across children and comments, with
    // references already replaced; a child's own text stays in the child. For <a><c/>x &amp; y</a>
    // it is "x & y".
    std::string text;

    // Looks at direct children only and keeps document order; no match gives an empty vector. The
    // pointers lead into this element's children, so the element must outlive them and stay
    // unchanged while they are used.
    std::vector<const Element*> all(std::string_view child) const {
        std::vector<const Element*> found;
        for (const Element& c : children) {
            if (c.name == child) found.push_back(&c);
        }
        return found;
    }
};

// A recursive descent reader with one cursor, at_, which moves forward only. Each parsing method
// starts at the cursor and leaves it just past what it read; the first error throws, so no partial
// tree is returned.
class XmlReader {
public:
    // Keeps a view, not a copy: the characters must live until document() has returned. The tree
    // itself owns its strings.
    explicit XmlReader(std::string_view text) : text_(text) {}

    Element document() {
        // The declaration counts only at byte 0. After leading whitespace it would reach
        // element(), where name() throws on the '?'.
        if (text_.starts_with("<?xml")) {
            const std::size_t end = text_.find("?>");
            if (end == std::string_view::npos) fail("an unended declaration");
            at_ = end + 2;
        }
        skip_misc();
        Element root = element();
        skip_misc();
        // One root is the rule: for <class/><class/> the cursor stands at byte 8 of 16 here, so
        // this throws.
        if (at_ != text_.size()) fail("text after the root element");
        return root;
    }

private:
    [[noreturn]] void fail(const std::string& what) const {
        throw std::runtime_error("at byte " + std::to_string(at_) + ": " + what);
    }
    // at_ never passes the end of the text, which substr requires; at the end itself the rest is
    // empty and nothing is ahead.
    bool ahead(std::string_view s) const { return text_.substr(at_).starts_with(s); }
    void expect(std::string_view s) {
        if (!ahead(s)) fail("expected " + std::string(s));
        at_ += s.size();
    }
    static bool space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
    void skip_space() {
        while (at_ < text_.size() && space(text_[at_])) ++at_;
    }
    void skip_misc() {
        for (;;) {
            skip_space();
            if (!ahead("<!--")) return;
            // Searching starts after the four opening characters so that their dashes cannot serve
            // as the end, as they would in "<!-->".
            const std::size_t end = text_.find("-->", at_ + 4);
            if (end == std::string_view::npos) fail("an unended comment");
            at_ = end + 3;
        }
    }
    static bool name_start(char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':';
    }
    std::string name() {
        const std::size_t from = at_;
        if (at_ >= text_.size() || !name_start(text_[at_])) fail("expected a name");
        while (at_ < text_.size() && (name_start(text_[at_]) || (text_[at_] >= '0' && text_[at_] <= '9') ||
                                      text_[at_] == '-' || text_[at_] == '.')) {
            ++at_;
        }
        return std::string(text_.substr(from, at_ - from));
    }
    // The text of one reference, after its '&'.
    std::string reference() {
        const std::size_t end = text_.find(';', at_);
        if (end == std::string_view::npos) fail("an unended reference");
        const std::string_view r = text_.substr(at_, end - at_);
        at_ = end + 1;
        static const std::map<std::string_view, std::string> named = {
            {"lt", "<"}, {"gt", ">"}, {"amp", "&"}, {"quot", "\""}, {"apos", "'"}};
        if (const auto it = named.find(r); it != named.end()) return it->second;
        // "&#;" is too short to enter, and "&#x;" leaves no digits, so both end in the failure
        // below.
        if (r.size() > 1 && r[0] == '#') {
            const bool hex = r[1] == 'x';
            const std::string digits(r.substr(hex ? 2 : 1));
            if (!digits.empty() && digits.find_first_not_of(hex ? "0123456789abcdefABCDEF" : "0123456789") ==
                                       std::string::npos) {
                // The number is checked for its digits but not decoded: &#65; and &#x41; both give
                // a question mark.
                return "?";
            }
        }
        fail("an unknown reference &" + std::string(r) + ";");
    }
    // Stops before the stop character without consuming it, or at the end of the text; the caller
    // must tell which. The '<' failure concerns attribute values, since in element text '<' is
    // itself the stop.
    std::string characters(char stop) {
        std::string out;
        while (at_ < text_.size() && text_[at_] != stop) {
            const char c = text_[at_++];
            if (c == '&') {
                out += reference();
            } else if (c == '<') {
                fail("a '<' in text");
            } else {
                out += c;
            }
        }
        return out;
    }
    Element element() {
        expect("<");
        Element e;
        e.name = name();
        for (;;) {
            // Remembered to see whether any space was skipped: in a="1"b="2" the cursor has not
            // moved before b, which is refused, while "/>" and ">" need no space.
            const std::size_t before = at_;
            skip_space();
            if (ahead("/>")) {
                at_ += 2;
                return e;
            }
            if (ahead(">")) {
                ++at_;
                break;
            }
            if (at_ == before) fail("expected a space before an attribute");
            const std::string attribute = name();
            skip_space();
            expect("=");
            skip_space();
            if (at_ >= text_.size() || (text_[at_] != '"' && text_[at_] != '\'')) fail("an unquoted value");
            const char quote = text_[at_++];
            std::string value = characters(quote);
            // Fails here if the value ran to the end of the text instead of its closing quote.
            expect(std::string_view(&quote, 1));
            if (!e.attributes.emplace(attribute, std::move(value)).second) fail("attribute " + attribute + " twice");
        }
        for (;;) {
            e.text += characters('<');
            if (at_ >= text_.size()) fail("element " + e.name + " never ends");
            if (ahead("</")) {
                at_ += 2;
                if (name() != e.name) fail("element " + e.name + " ended by another name");
                skip_space();
                expect(">");
                return e;
            }
            // Must be tested before the child element below, because a comment also starts with
            // '<' and name() would refuse its '!'.
            if (ahead("<!--")) {
                const std::size_t end = text_.find("-->", at_ + 4);
                if (end == std::string_view::npos) fail("an unended comment");
                at_ = end + 3;
                continue;
            }
            e.children.push_back(element());
        }
    }

    std::string_view text_;
    std::size_t at_ = 0;
};

}  // namespace osc::godot4_test
