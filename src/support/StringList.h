#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace corvane {

// An ordered list of text lines. Setting its text splits at CR LF, a lone CR or a lone LF;
// a line break at the very end adds no line; a NUL character ends the text. The text form
// is every line followed by CR LF.
class StringList {
  public:
    StringList() = default;

    void setText(std::string_view text);
    std::string text() const;

    void add(std::string line) { lines_.push_back(std::move(line)); }
    void clear() { lines_.clear(); }
    std::size_t count() const { return lines_.size(); }
    bool empty() const { return lines_.empty(); }
    const std::string& operator[](std::size_t i) const { return lines_[i]; }
    const std::vector<std::string>& lines() const { return lines_; }
    auto begin() const { return lines_.begin(); }
    auto end() const { return lines_.end(); }

  private:
    std::vector<std::string> lines_;
};

}  // namespace corvane
