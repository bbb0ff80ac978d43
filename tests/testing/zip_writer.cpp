/*
 * Builds test archives by feeding entries to zip::build or zip::Writer, with checked() turning a
 * refused result into an exception. The two overlap builders first add a real entry, then a
 * directory record that points back into bytes already written, and finish the archive last.
 */
#include "zip_writer.hpp"

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace molvarin::testing {

namespace {

template <class T> T checked(Result<T> r) {
  if (!r.ok()) throw std::runtime_error(r.error());
  return std::move(r).value();
}
void checked(Status s) {
  if (!s.ok()) throw std::runtime_error(s.error());
}

// A stored entry as plain tools wrote them: made on DOS, no date.
ZipItem plain(std::string name, std::string data) {
  ZipItem i;
  i.name = std::move(name);
  i.data = std::move(data);
  i.method = 0;
  i.made_by = 20;
  i.dos_date = 0;
  return i;
}

} // namespace

ZipItem zfile(std::string name, std::string data, uint16_t method) {
  ZipItem i;
  i.name = std::move(name);
  i.data = std::move(data);
  i.method = method;
  // Octal Unix mode: the regular file type with rw-r--r--. zdir() sets the directory type with
  // rwxr-xr-x instead.
  i.mode = 0100644;
  return i;
}

ZipItem zdir(std::string name) {
  ZipItem i;
  i.name = std::move(name);
  i.method = 0;
  i.mode = 040755;
  return i;
}

std::string build_zip(const std::vector<ZipItem> &items, ZipOptions opts) {
  return checked(zip::build(items, opts.zip64_end));
}

void write_zip(const std::filesystem::path &p, const std::vector<ZipItem> &items, ZipOptions opts) {
  std::filesystem::create_directories(p.parent_path());
  std::ofstream f(p, std::ios::binary | std::ios::trunc);
  zip::Writer w(f);
  for (const auto &item : items)
    checked(w.add(item));
  checked(w.finish(opts.zip64_end));
}

// Several directory records sharing one entry's data.
std::string shared_data_zip() {
  ZipItem a = plain("mods/a.jar", std::string(1000, 'x'));
  std::ostringstream out;
  zip::Writer w(out);
  checked(w.add(a));
  // Offset 0 is where the local header of a starts, as it was written first.
  checked(w.add_record(a, 0));
  checked(w.finish());
  return out.str();
}

// An entry whose local header lies inside another entry's data ("quoted").
std::string quoted_zip() {
  ZipItem inner = plain("mods/b.jar", "inner data");
  ZipItem outer = plain("mods/a.jar", checked(zip::local_entry(inner)));
  std::ostringstream out;
  zip::Writer w(out);
  checked(w.add(outer));
  // A local header is 30 fixed bytes plus the name, so with the 10-byte "mods/a.jar" the outer
  // data starts at 40. Method 0 stores it unchanged, which leaves the inner header intact there.
  checked(w.add_record(inner, 30 + outer.name.size()));
  checked(w.finish());
  return out.str();
}

} // namespace molvarin::testing
