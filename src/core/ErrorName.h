// A name for error messages that is made only when an error is raised.
#pragma once

#include <string>
#include <string_view>

namespace vellum {

// The name an error message gives its subject: a text, or one made only when an error is raised,
// so that reading a file that has no error costs no conversion of its path. What it refers to
// must outlive it.
class ErrorName {
 public:
  ErrorName(const std::string& name) : text_(name) {}
  ErrorName(std::string_view name) : text_(name) {}
  ErrorName(const char* name) : text_(name) {}
  // The name owner.Name() gives, asked when needed.
  template <typename T>
  static ErrorName Of(const T& owner) {
    ErrorName n{std::string_view()};
    n.owner_ = &owner;
    n.make_ = [](const void* o) -> std::string_view { return static_cast<const T*>(o)->Name(); };
    return n;
  }
  std::string_view View() const { return make_ ? make_(owner_) : text_; }
  std::string Text() const { return std::string(View()); }

 private:
  std::string_view text_;
  const void* owner_ = nullptr;
  std::string_view (*make_)(const void*) = nullptr;
};

}  // namespace vellum
