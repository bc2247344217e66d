// The SDL output: SDL2's audio device, with SDL loaded when the output is
// first opened (a run that plays nothing never maps it).
#include <SDL.h>

#include <mutex>

#include "os/audio/output.h"
#include "qel_util/shared_library.h"

namespace os::audio {
namespace {

namespace sl = qel_util::shared_library;

constexpr char kSdlSoname[] = "libSDL2-2.0.so.0";

// The function types come from SDL's header through decltype, which does not evaluate its operand,
// so nothing here needs SDL at link time.
struct SdlAudioLibrary {
  decltype(&::SDL_InitSubSystem) InitSubSystem = nullptr;
  decltype(&::SDL_QuitSubSystem) QuitSubSystem = nullptr;
  decltype(&::SDL_OpenAudioDevice) OpenAudioDevice = nullptr;
  decltype(&::SDL_PauseAudioDevice) PauseAudioDevice = nullptr;
  decltype(&::SDL_CloseAudioDevice) CloseAudioDevice = nullptr;
  decltype(&::SDL_GetError) GetError = nullptr;
};

// The static is initialised once, even with several threads calling. A failed load is kept too, so
// later calls report it again without another try.
const SdlAudioLibrary* sdl_audio_library(std::string* error) {
  static const sl::Loaded<SdlAudioLibrary> loaded =
      sl::open<SdlAudioLibrary>(kSdlSoname, [](void* handle, sl::Loaded<SdlAudioLibrary>& out) {
        SdlAudioLibrary& t = out.table;
        sl::bind_symbol(handle, kSdlSoname, "SDL_", "InitSubSystem", t.InitSubSystem, out.error);
        sl::bind_symbol(handle, kSdlSoname, "SDL_", "QuitSubSystem", t.QuitSubSystem, out.error);
        sl::bind_symbol(handle, kSdlSoname, "SDL_", "OpenAudioDevice", t.OpenAudioDevice, out.error);
        sl::bind_symbol(handle, kSdlSoname, "SDL_", "PauseAudioDevice", t.PauseAudioDevice, out.error);
        sl::bind_symbol(handle, kSdlSoname, "SDL_", "CloseAudioDevice", t.CloseAudioDevice, out.error);
        sl::bind_symbol(handle, kSdlSoname, "SDL_", "GetError", t.GetError, out.error);
      });
  return sl::table_of(loaded, error);
}

// Lets SDL's audio thread drive the mixing: open registers a callback that calls mix_block on this
// object.
class SdlOutput final : public Output {
 public:
  SdlOutput(const SdlAudioLibrary* sdl, std::shared_ptr<Mixer> mixer, EndedListener ended)
      : Output(std::move(mixer), std::move(ended)), sdl_(sdl) {}

  // Copes with an open that stopped halfway. The device goes first, because its callback uses the
  // mixer and listener held by the base class, which are destroyed after this body.
  ~SdlOutput() override {
    if (device_ != 0) sdl_->CloseAudioDevice(device_);  // waits for a callback in progress
    if (initialised_) sdl_->QuitSubSystem(SDL_INIT_AUDIO);
  }

  std::expected<void, std::string> open() {
    if (sdl_->InitSubSystem(SDL_INIT_AUDIO) != 0) return std::unexpected(std::string(sdl_->GetError()));
    // Recorded before the device is tried, so that a failure there is still matched by a
    // QuitSubSystem.
    initialised_ = true;
    SDL_AudioSpec want{};
    want.freq = static_cast<int>(mixer().output_rate());
    want.format = AUDIO_F32SYS;
    want.channels = 2;
    // In frames: at 48000 Hz a callback asks for about 21 ms.
    want.samples = 1024;
    want.callback = &SdlOutput::callback;
    // SDL keeps this raw address, so the object must stay where it is; the unique_ptr that owns it
    // can move freely.
    want.userdata = this;
    SDL_AudioSpec have{};
    // No changes allowed: SDL converts when the device wants another format.
    device_ = sdl_->OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (device_ == 0) return std::unexpected(std::string(sdl_->GetError()));
    // SDL opens devices paused, so callbacks begin only here, when device_ is already set.
    sdl_->PauseAudioDevice(device_, 0);
    return {};
  }

 private:
  static void callback(void* user, Uint8* stream, int length) {
    auto* self = static_cast<SdlOutput*>(user);
    // The length is in bytes: 1024 stereo frames are 8192 bytes, hence 2048 floats. mix_block
    // clears them before mixing.
    self->mix_block(std::span<float>(reinterpret_cast<float*>(stream), static_cast<std::size_t>(length) / sizeof(float)));
  }

  // Not owned: it points at the table sdl_audio_library keeps.
  const SdlAudioLibrary* sdl_;
  bool initialised_ = false;
  SDL_AudioDeviceID device_ = 0;
};

}  // namespace

std::expected<std::unique_ptr<Output>, std::string> open_sdl_output(std::shared_ptr<Mixer> mixer,
                                                                    EndedListener ended) {
  std::string error;
  const SdlAudioLibrary* sdl = sdl_audio_library(&error);
  if (sdl == nullptr) return std::unexpected(std::move(error));
  auto output = std::make_unique<SdlOutput>(sdl, std::move(mixer), std::move(ended));
  // On failure the error text is already a copy, so it outlives the output, whose destructor
  // undoes what open began.
  if (auto opened = output->open(); !opened) return std::unexpected(std::move(opened.error()));
  return output;
}

}  // namespace os::audio
