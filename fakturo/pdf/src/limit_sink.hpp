// The last stage of every stream pipeline of the reader: collects the data within a limit.
#pragma once

#define POINTERHOLDER_TRANSITION 4
#include <cstdint>
#include <qpdf/Pipeline.hh>
#include <string>

namespace fakturo::pdf {

// Receives stream data: keeps all of it up to a limit and stops the decoder beyond
// (`whole`), keeps the first bytes and stops (`prefix`), or only counts (`count`).
class LimitSink final : public Pipeline {
 public:
  enum class Mode { whole, prefix, count };
  // Thrown to end a pipeline early. It is no std::exception, so that qpdf, which catches those
  // on the way out and would go on, lets it pass.
  struct Stop {};
  LimitSink(Mode mode, size_t limit) : Pipeline("sink", nullptr), mode_(mode), limit_(limit) {}

  void write(unsigned char const* data, size_t len) override {
    length_ += len;
    if (mode_ == Mode::count) return;
    size_t room = limit_ - data_.size();
    if (len > room) {
      exceeded_ = true;
      if (mode_ == Mode::prefix) data_.append(reinterpret_cast<const char*>(data), room);
      throw Stop{};
    }
    data_.append(reinterpret_cast<const char*>(data), len);
  }
  void finish() override {}

  bool exceeded() const { return exceeded_; }
  std::uint64_t length() const { return length_; }
  std::string take() { return std::move(data_); }

 private:
  Mode mode_;
  size_t limit_;
  bool exceeded_ = false;
  std::uint64_t length_ = 0;
  std::string data_;
};

}  // namespace fakturo::pdf
