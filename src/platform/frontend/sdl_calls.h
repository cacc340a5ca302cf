// Included by the window front end after every other header: from here on
// each SDL function it calls stands for that function in the library bound at
// run time (sdl_library.h). A new SDL call needs its line here and there.
#pragma once
#include "platform/frontend/sdl_library.h"
#define SDL_CloseAudioDevice ::platform::sdl().SDL_CloseAudioDevice
#define SDL_CreateRGBSurfaceWithFormatFrom ::platform::sdl().SDL_CreateRGBSurfaceWithFormatFrom
#define SDL_CreateWindow ::platform::sdl().SDL_CreateWindow
#define SDL_Delay ::platform::sdl().SDL_Delay
#define SDL_DestroyWindow ::platform::sdl().SDL_DestroyWindow
#define SDL_FillRect ::platform::sdl().SDL_FillRect
#define SDL_FreeSurface ::platform::sdl().SDL_FreeSurface
#define SDL_GetCurrentVideoDriver ::platform::sdl().SDL_GetCurrentVideoDriver
#define SDL_GetDisplayUsableBounds ::platform::sdl().SDL_GetDisplayUsableBounds
#define SDL_GetError ::platform::sdl().SDL_GetError
#define SDL_GetQueuedAudioSize ::platform::sdl().SDL_GetQueuedAudioSize
#define SDL_GetWindowBordersSize ::platform::sdl().SDL_GetWindowBordersSize
#define SDL_GetWindowDisplayIndex ::platform::sdl().SDL_GetWindowDisplayIndex
#define SDL_GetWindowFlags ::platform::sdl().SDL_GetWindowFlags
#define SDL_GetWindowSurface ::platform::sdl().SDL_GetWindowSurface
#define SDL_Init ::platform::sdl().SDL_Init
#define SDL_InitSubSystem ::platform::sdl().SDL_InitSubSystem
#define SDL_LockSurface ::platform::sdl().SDL_LockSurface
#define SDL_LogGetOutputFunction ::platform::sdl().SDL_LogGetOutputFunction
#define SDL_LogSetOutputFunction ::platform::sdl().SDL_LogSetOutputFunction
#define SDL_MapRGB ::platform::sdl().SDL_MapRGB
#define SDL_OpenAudioDevice ::platform::sdl().SDL_OpenAudioDevice
#define SDL_PauseAudioDevice ::platform::sdl().SDL_PauseAudioDevice
#define SDL_PeepEvents ::platform::sdl().SDL_PeepEvents
#define SDL_PollEvent ::platform::sdl().SDL_PollEvent
#define SDL_QueueAudio ::platform::sdl().SDL_QueueAudio
#define SDL_Quit ::platform::sdl().SDL_Quit
#define SDL_QuitSubSystem ::platform::sdl().SDL_QuitSubSystem
#define SDL_SetHint ::platform::sdl().SDL_SetHint
#define SDL_SetWindowFullscreen ::platform::sdl().SDL_SetWindowFullscreen
#define SDL_SetWindowIcon ::platform::sdl().SDL_SetWindowIcon
#define SDL_SetWindowMinimumSize ::platform::sdl().SDL_SetWindowMinimumSize
#define SDL_SetWindowPosition ::platform::sdl().SDL_SetWindowPosition
#define SDL_SetWindowSize ::platform::sdl().SDL_SetWindowSize
#define SDL_ShowWindow ::platform::sdl().SDL_ShowWindow
#define SDL_StartTextInput ::platform::sdl().SDL_StartTextInput
#define SDL_UnlockSurface ::platform::sdl().SDL_UnlockSurface
#define SDL_UpdateWindowSurface ::platform::sdl().SDL_UpdateWindowSurface
#define SDL_WaitEventTimeout ::platform::sdl().SDL_WaitEventTimeout
