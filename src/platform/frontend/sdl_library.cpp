#include "platform/frontend/sdl_library.h"

#include <dlfcn.h>

namespace platform {
namespace {

// The run-time name of SDL2 on every Linux distribution.
constexpr const char* kSdlLibrary = "libSDL2-2.0.so.0";

SdlLibrary& library() {
  static SdlLibrary bound;
  return bound;
}

template <typename Function>
bool bind(void* handle, const char* name, Function* out, std::string* error) {
  void* symbol = dlsym(handle, name);
  if (symbol == nullptr) {
    *error = std::string("no ") + name + " in " + kSdlLibrary;
    return false;
  }
  *out = reinterpret_cast<Function>(symbol);
  return true;
}

}  // namespace

bool sdl_load(std::string* error) {
  static bool loaded = false;
  static std::string failure;
  if (!loaded && failure.empty()) {
    void* handle = dlopen(kSdlLibrary, RTLD_NOW | RTLD_LOCAL);
    if (handle == nullptr) {
      const char* why = dlerror();
      failure = std::string("cannot load ") + kSdlLibrary + (why != nullptr ? std::string(": ") + why : "");
    } else {
      SdlLibrary& l = library();
      std::string missing;
      const bool all = bind(handle, "SDL_CloseAudioDevice", &l.SDL_CloseAudioDevice, &missing) &&
                       bind(handle, "SDL_CreateRGBSurfaceWithFormatFrom",
                            &l.SDL_CreateRGBSurfaceWithFormatFrom, &missing) &&
                       bind(handle, "SDL_CreateWindow", &l.SDL_CreateWindow, &missing) &&
                       bind(handle, "SDL_Delay", &l.SDL_Delay, &missing) &&
                       bind(handle, "SDL_DestroyWindow", &l.SDL_DestroyWindow, &missing) &&
                       bind(handle, "SDL_FillRect", &l.SDL_FillRect, &missing) &&
                       bind(handle, "SDL_FreeSurface", &l.SDL_FreeSurface, &missing) &&
                       bind(handle, "SDL_GetCurrentVideoDriver", &l.SDL_GetCurrentVideoDriver, &missing) &&
                       bind(handle, "SDL_GetDisplayUsableBounds", &l.SDL_GetDisplayUsableBounds, &missing) &&
                       bind(handle, "SDL_GetError", &l.SDL_GetError, &missing) &&
                       bind(handle, "SDL_GetQueuedAudioSize", &l.SDL_GetQueuedAudioSize, &missing) &&
                       bind(handle, "SDL_GetWindowBordersSize", &l.SDL_GetWindowBordersSize, &missing) &&
                       bind(handle, "SDL_GetWindowDisplayIndex", &l.SDL_GetWindowDisplayIndex, &missing) &&
                       bind(handle, "SDL_GetWindowFlags", &l.SDL_GetWindowFlags, &missing) &&
                       bind(handle, "SDL_GetWindowSurface", &l.SDL_GetWindowSurface, &missing) &&
                       bind(handle, "SDL_Init", &l.SDL_Init, &missing) &&
                       bind(handle, "SDL_InitSubSystem", &l.SDL_InitSubSystem, &missing) &&
                       bind(handle, "SDL_LockSurface", &l.SDL_LockSurface, &missing) &&
                       bind(handle, "SDL_LogGetOutputFunction", &l.SDL_LogGetOutputFunction, &missing) &&
                       bind(handle, "SDL_LogSetOutputFunction", &l.SDL_LogSetOutputFunction, &missing) &&
                       bind(handle, "SDL_MapRGB", &l.SDL_MapRGB, &missing) &&
                       bind(handle, "SDL_OpenAudioDevice", &l.SDL_OpenAudioDevice, &missing) &&
                       bind(handle, "SDL_PauseAudioDevice", &l.SDL_PauseAudioDevice, &missing) &&
                       bind(handle, "SDL_PeepEvents", &l.SDL_PeepEvents, &missing) &&
                       bind(handle, "SDL_PollEvent", &l.SDL_PollEvent, &missing) &&
                       bind(handle, "SDL_QueueAudio", &l.SDL_QueueAudio, &missing) &&
                       bind(handle, "SDL_Quit", &l.SDL_Quit, &missing) &&
                       bind(handle, "SDL_QuitSubSystem", &l.SDL_QuitSubSystem, &missing) &&
                       bind(handle, "SDL_SetHint", &l.SDL_SetHint, &missing) &&
                       bind(handle, "SDL_SetWindowFullscreen", &l.SDL_SetWindowFullscreen, &missing) &&
                       bind(handle, "SDL_SetWindowIcon", &l.SDL_SetWindowIcon, &missing) &&
                       bind(handle, "SDL_SetWindowMinimumSize", &l.SDL_SetWindowMinimumSize, &missing) &&
                       bind(handle, "SDL_SetWindowPosition", &l.SDL_SetWindowPosition, &missing) &&
                       bind(handle, "SDL_SetWindowSize", &l.SDL_SetWindowSize, &missing) &&
                       bind(handle, "SDL_ShowWindow", &l.SDL_ShowWindow, &missing) &&
                       bind(handle, "SDL_StartTextInput", &l.SDL_StartTextInput, &missing) &&
                       bind(handle, "SDL_UnlockSurface", &l.SDL_UnlockSurface, &missing) &&
                       bind(handle, "SDL_UpdateWindowSurface", &l.SDL_UpdateWindowSurface, &missing) &&
                       bind(handle, "SDL_WaitEventTimeout", &l.SDL_WaitEventTimeout, &missing);
      if (all) {
        loaded = true;
      } else {
        failure = missing;
        dlclose(handle);
      }
    }
  }
  if (!loaded && error != nullptr) *error = failure;
  return loaded;
}

const SdlLibrary& sdl() {
  return library();
}

}  // namespace platform
