// The record's field order and the packing of its own texts.
#include "records/File.h"

#include <array>
#include <cstring>

#include "core/Error.h"

namespace vellum {

// A record of a collection has its own texts packed in the collection's storage: three lengths
// as base-128 numbers (the browser name's is its length + 1, or 0 when it equals the name, as it
// mostly does), then the name, the browser name when it differs and the internal name. A record
// of its own keeps them apart, as they are set one by one.
struct File::Own {
  std::string browserName, name, internalName;
  std::string folder;
  FileFacts facts;
};

// own is null for a collection record that was merely given property cells; its texts are then
// still read through texts_.
struct File::Extra {
  std::unique_ptr<Own> own;
  PropertyCells cells;
};

namespace {

// Three zero lengths unpack to an empty name, a browser name equal to it and an empty internal
// name, so a new record reads like a packed one without a null check.
constexpr char EmptyTexts[3] = {0, 0, 0};

const std::string& EmptyText() {
  static const std::string empty;
  return empty;
}

const FileFacts& EmptyFacts() {
  static const FileFacts empty;
  return empty;
}

const PropertyCells& NoCells() {
  static const PropertyCells none;
  return none;
}

// Seven bits per byte, lowest first; a set high bit means another byte follows. Bytes 0xAC 0x02
// give 44 + (2 << 7) = 300. Leaves p just past the number.
std::size_t ReadLength(const char*& p) {
  std::size_t value = 0;
  for (int shift = 0;; shift += 7) {
    // Where char is signed, a byte of 0x80 or more would be negative, pass the test below and end
    // the number too early.
    const auto byte = static_cast<unsigned char>(*p++);
    value |= static_cast<std::size_t>(byte & 0x7f) << shift;
    if (byte < 0x80) return value;
  }
}

// Must count exactly the bytes WriteLength writes: 0 to 127 take one, 128 takes two.
std::size_t LengthSize(std::size_t value) {
  std::size_t size = 1;
  while (value >= 0x80) {
    value >>= 7;
    ++size;
  }
  return size;
}

char* WriteLength(char* out, std::size_t value) {
  while (value >= 0x80) {
    *out++ = static_cast<char>((value & 0x7f) | 0x80);
    value >>= 7;
  }
  *out++ = static_cast<char>(value);
  return out;
}

char* WriteText(char* out, std::string_view text) {
  // An empty view may have a null data pointer, which memcpy does not accept even for zero bytes.
  if (!text.empty()) std::memcpy(out, text.data(), text.size());
  return out + text.size();
}

// browser name, name, internal name
using OwnTexts = std::array<std::string_view, 3>;

// The results are views into the packed bytes, with nothing copied. With lengths 0, 5 and 2 the
// name starts at byte 3, the browser name is the same view, and the internal name starts at byte
// 8.
OwnTexts Unpack(const char* p) {
  const std::size_t browser = ReadLength(p);
  const std::size_t name = ReadLength(p);
  const std::size_t internal = ReadLength(p);
  OwnTexts texts;
  texts[1] = {p, name};
  p += name;
  if (browser == 0) {
    texts[0] = texts[1];
  } else {
    // The added 1 keeps an empty browser name (stored as 1) apart from one equal to the name
    // (stored as 0).
    texts[0] = {p, browser - 1};
    p += browser - 1;
  }
  texts[2] = {p, internal};
  return texts;
}

// Must agree with PackTo byte for byte, as out needs this much room. Browser name "Ab", name "Abc"
// and internal name "X" take 3 length bytes and 6 of text: 9.
std::size_t PackedSizeOf(const OwnTexts& texts) {
  const bool same = texts[0] == texts[1];
  const std::size_t browser = same ? 0 : texts[0].size() + 1;
  return LengthSize(browser) + LengthSize(texts[1].size()) + LengthSize(texts[2].size()) +
         texts[1].size() + (same ? 0 : texts[0].size()) + texts[2].size();
}

void PackTo(const OwnTexts& texts, char* out) {
  const bool same = texts[0] == texts[1];
  out = WriteLength(out, same ? 0 : texts[0].size() + 1);
  out = WriteLength(out, texts[1].size());
  out = WriteLength(out, texts[2].size());
  out = WriteText(out, texts[1]);
  if (!same) out = WriteText(out, texts[0]);
  WriteText(out, texts[2]);
}

}  // namespace

File::File() noexcept : texts_(EmptyTexts), folder_(&EmptyText()), facts_(&EmptyFacts()) {}

File::File(const File& other) : File() { *this = other; }

File& File::operator=(const File& other) {
  if (this == &other) return *this;
  // The copy is complete before this record changes, so a failed allocation leaves it as it was.
  auto extra = std::make_unique<Extra>();
  extra->own = std::make_unique<Own>(Own{std::string(other.BrowserName()),
                                         std::string(other.Name()),
                                         std::string(other.InternalName()), *other.folder_,
                                         *other.facts_});
  extra->cells = other.Properties();
  extra_ = std::move(extra);
  texts_ = nullptr;
  folder_ = &extra_->own->folder;
  facts_ = &extra_->own->facts;
  return *this;
}

// What an own record points at lives in its Extra, which moves along as a whole.
File::File(File&& other) noexcept
    : texts_(other.texts_),
      folder_(other.folder_),
      facts_(other.facts_),
      extra_(std::move(other.extra_)) {
  // The old pointers may lead into the Extra that has just moved away; reset, the source reads as
  // an empty record and can be filled again.
  other.texts_ = EmptyTexts;
  other.folder_ = &EmptyText();
  other.facts_ = &EmptyFacts();
}

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  texts_ = other.texts_;
  folder_ = other.folder_;
  facts_ = other.facts_;
  extra_ = std::move(other.extra_);
  other.texts_ = EmptyTexts;
  other.folder_ = &EmptyText();
  other.facts_ = &EmptyFacts();
  return *this;
}

File::~File() = default;

std::size_t File::PackedSize() const {
  if (texts_) {
    // Reading the lengths is enough: p - texts_ is then the size of the header. Lengths 0, 5 and 2
    // give 3 + 5 + 0 + 2 = 10.
    const char* p = texts_;
    const std::size_t browser = ReadLength(p);
    const std::size_t name = ReadLength(p);
    const std::size_t internal = ReadLength(p);
    return static_cast<std::size_t>(p - texts_) + name + (browser == 0 ? 0 : browser - 1) +
           internal;
  }
  return PackedSizeOf({BrowserName(), Name(), InternalName()});
}

// out must have room for PackedSize() bytes. An already packed record is copied as it stands,
// without unpacking.
void File::PackTo(char* out) const {
  if (texts_) {
    std::memcpy(out, texts_, PackedSize());
  } else {
    // The qualification is needed: inside the class, PackTo alone finds the member, which hides
    // the free function.
    vellum::PackTo({BrowserName(), Name(), InternalName()}, out);
  }
}

// The view points into the packed storage or the record's own string, so it lasts no longer than
// that text; setting the browser name anew can end it.
std::string_view File::BrowserName() const {
  return texts_ ? Unpack(texts_)[0] : extra_->own->browserName;
}
std::string_view File::Name() const { return texts_ ? Unpack(texts_)[1] : extra_->own->name; }
std::string_view File::InternalName() const {
  return texts_ ? Unpack(texts_)[2] : extra_->own->internalName;
}

std::string File::FullName() const {
  const std::string_view name = Name();
  std::string full;
  full.reserve(folder_->size() + name.size());
  full += *folder_;
  full += name;
  return full;
}

// Switches the record to texts of its own on the first setter call; later calls return the same
// Own. Afterwards texts_ is null, and folder_ and facts_ point into Own. Property cells already in
// Extra are kept.
File::Own& File::MakeOwn() {
  if (!extra_) extra_ = std::make_unique<Extra>();
  if (!extra_->own) {
    // A record of a collection set anew leaves the collection's texts as they are.
    const OwnTexts texts = Unpack(texts_);
    // Copies through the old pointers, so it has to come before they are redirected below.
    extra_->own = std::make_unique<Own>(Own{std::string(texts[0]), std::string(texts[1]),
                                            std::string(texts[2]), *folder_, *facts_});
    texts_ = nullptr;
    folder_ = &extra_->own->folder;
    facts_ = &extra_->own->facts;
  }
  return *extra_->own;
}

// The setters take their value by copy, so a text of this same record can be passed safely to
// another setter, even while MakeOwn moves the record's texts.
void File::SetBrowserName(std::string value) { MakeOwn().browserName = std::move(value); }
void File::SetName(std::string value) { MakeOwn().name = std::move(value); }
void File::SetInternalName(std::string value) { MakeOwn().internalName = std::move(value); }
void File::SetPath(std::string value) { MakeOwn().folder = std::move(value); }
void File::SetDirty(std::string value) { MakeOwn().facts.dirty = std::move(value); }
void File::SetHealthStatus(std::string value) { MakeOwn().facts.health = std::move(value); }
void File::SetCompacted(std::string value) { MakeOwn().facts.compacted = std::move(value); }
void File::SetVersionCreated(std::string value) { MakeOwn().facts.created = std::move(value); }
void File::SetVersionLastSaved(std::string value) { MakeOwn().facts.lastSaved = std::move(value); }

// The cases follow the order of the Field enum in Columns.h, and the two must change together.
std::string_view File::Field(int index) const {
  switch (index) {
    case 0:
      return BrowserName();
    case 1:
      return Name();
    case 2:
      return Path();
    case 3:
      return Dirty();
    case 4:
      return HealthStatus();
    case 5:
      return Compacted();
    case 6:
      return VersionCreated();
    case 7:
      return VersionLastSaved();
    case 8:
      return InternalName();
    default:
      throw Error(ErrorNumber::SubscriptOutOfRange,
                  "Field " + std::to_string(index) + " is outside 0 to 8.");
  }
}

const PropertyCells& File::Properties() const { return extra_ ? extra_->cells : NoCells(); }

// Moves the cells out and leaves the record with none; its Extra stays, as it may hold the
// record's own texts.
PropertyCells File::TakeProperties() { return extra_ ? std::move(extra_->cells) : PropertyCells(); }

void File::SetProperties(PropertyCells values) {
  if (!extra_) {
    // With no Extra there are no cells to clear, so an empty list costs no allocation. With one,
    // an empty list replaces the old cells.
    if (values.empty()) return;
    extra_ = std::make_unique<Extra>();
  }
  extra_->cells = std::move(values);
}

}  // namespace vellum
