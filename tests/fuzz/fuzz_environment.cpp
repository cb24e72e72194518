// Environment-data reader: arbitrary bytes are refused or give settings
// that the writer writes and the reader reads back unchanged.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "persist/persistent_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace tvl;
  EnvironmentData env;
  std::string reason;
  if (!DecodeEnvironment(std::string_view(reinterpret_cast<const char*>(data), size), &env, &reason)) {
    if (reason.empty()) abort();
    return 0;
  }
  if (env.text_speed_menu < 0 || env.text_speed_menu > 2) abort();
  EnvironmentData back;
  if (!DecodeEnvironment(EncodeEnvironment(env), &back, &reason)) abort();
  if (back.full_screen != env.full_screen || back.text_speed_menu != env.text_speed_menu ||
      back.page_at_a_time != env.page_at_a_time || back.font_name != env.font_name ||
      back.read_skip != env.read_skip || back.save_dir != env.save_dir || back.auto_time != env.auto_time ||
      !(back.sound == env.sound))
    abort();
  return 0;
}
