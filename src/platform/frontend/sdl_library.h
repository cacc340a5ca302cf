// SDL2 bound at run time: the window front end loads the library when it
// opens, so that the terminal and headless front ends never load SDL2 nor the
// many libraries it brings (sound servers, Wayland, X, codecs).
// A new SDL call needs its line here and in sdl_calls.h.
#pragma once
#include <SDL.h>

#include <string>

namespace platform {

struct SdlLibrary {
  decltype(&::SDL_CloseAudioDevice) SDL_CloseAudioDevice = nullptr;
  decltype(&::SDL_CreateRGBSurfaceWithFormatFrom) SDL_CreateRGBSurfaceWithFormatFrom = nullptr;
  decltype(&::SDL_CreateWindow) SDL_CreateWindow = nullptr;
  decltype(&::SDL_Delay) SDL_Delay = nullptr;
  decltype(&::SDL_DestroyWindow) SDL_DestroyWindow = nullptr;
  decltype(&::SDL_FillRect) SDL_FillRect = nullptr;
  decltype(&::SDL_FreeSurface) SDL_FreeSurface = nullptr;
  decltype(&::SDL_GetCurrentVideoDriver) SDL_GetCurrentVideoDriver = nullptr;
  decltype(&::SDL_GetDisplayUsableBounds) SDL_GetDisplayUsableBounds = nullptr;
  decltype(&::SDL_GetError) SDL_GetError = nullptr;
  decltype(&::SDL_GetQueuedAudioSize) SDL_GetQueuedAudioSize = nullptr;
  decltype(&::SDL_GetWindowBordersSize) SDL_GetWindowBordersSize = nullptr;
  decltype(&::SDL_GetWindowDisplayIndex) SDL_GetWindowDisplayIndex = nullptr;
  decltype(&::SDL_GetWindowFlags) SDL_GetWindowFlags = nullptr;
  decltype(&::SDL_GetWindowSurface) SDL_GetWindowSurface = nullptr;
  decltype(&::SDL_Init) SDL_Init = nullptr;
  decltype(&::SDL_InitSubSystem) SDL_InitSubSystem = nullptr;
  decltype(&::SDL_LockSurface) SDL_LockSurface = nullptr;
  decltype(&::SDL_LogGetOutputFunction) SDL_LogGetOutputFunction = nullptr;
  decltype(&::SDL_LogSetOutputFunction) SDL_LogSetOutputFunction = nullptr;
  decltype(&::SDL_MapRGB) SDL_MapRGB = nullptr;
  decltype(&::SDL_OpenAudioDevice) SDL_OpenAudioDevice = nullptr;
  decltype(&::SDL_PauseAudioDevice) SDL_PauseAudioDevice = nullptr;
  decltype(&::SDL_PeepEvents) SDL_PeepEvents = nullptr;
  decltype(&::SDL_PollEvent) SDL_PollEvent = nullptr;
  decltype(&::SDL_QueueAudio) SDL_QueueAudio = nullptr;
  decltype(&::SDL_Quit) SDL_Quit = nullptr;
  decltype(&::SDL_QuitSubSystem) SDL_QuitSubSystem = nullptr;
  decltype(&::SDL_SetHint) SDL_SetHint = nullptr;
  decltype(&::SDL_SetWindowFullscreen) SDL_SetWindowFullscreen = nullptr;
  decltype(&::SDL_SetWindowIcon) SDL_SetWindowIcon = nullptr;
  decltype(&::SDL_SetWindowMinimumSize) SDL_SetWindowMinimumSize = nullptr;
  decltype(&::SDL_SetWindowPosition) SDL_SetWindowPosition = nullptr;
  decltype(&::SDL_SetWindowSize) SDL_SetWindowSize = nullptr;
  decltype(&::SDL_ShowWindow) SDL_ShowWindow = nullptr;
  decltype(&::SDL_StartTextInput) SDL_StartTextInput = nullptr;
  decltype(&::SDL_UnlockSurface) SDL_UnlockSurface = nullptr;
  decltype(&::SDL_UpdateWindowSurface) SDL_UpdateWindowSurface = nullptr;
  decltype(&::SDL_WaitEventTimeout) SDL_WaitEventTimeout = nullptr;
};

// Loads libSDL2 (once) and binds every function above. False, with what went
// wrong in `error`, when the library or one of its functions is missing.
bool sdl_load(std::string* error);
// The bound functions; only after sdl_load returned true.
const SdlLibrary& sdl();

}  // namespace platform
