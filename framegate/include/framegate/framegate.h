/* The camera's C interface: the one process that publishes frames (the
 * sender) creates the camera, pushes 24-bit BGR images into it (width x
 * height x 3 bytes, top row first, no row padding) and deletes it. Exported
 * by name with C linkage. A process has at most one camera; every call but
 * fgCreateCamera does nothing (false where it answers) for a handle that is
 * not the process's current camera. */
#ifndef FRAMEGATE_FRAMEGATE_H
#define FRAMEGATE_FRAMEGATE_H

#include <stdbool.h>
#include <stdint.h>

#if defined(_WIN32)
#define FRAMEGATE_API __declspec(dllexport)
#else
#define FRAMEGATE_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* A new camera and its shared frame buffer; null for a size that is not
 * 1..16384 and a multiple of 4, a negative frame rate (0: not paced), a frame
 * buffer that exists already (another sender), or a camera this process has. */
FRAMEGATE_API void* fgCreateCamera(int32_t width, int32_t height, float framerate);
/* Marks the camera inactive for its receivers, stops its threads and lets go
 * of the frame buffer. */
FRAMEGATE_API void fgDeleteCamera(void* camera);
/* Publishes one image; with a frame rate above 0 first waits so that frames
 * leave no faster than that rate. */
FRAMEGATE_API void fgSendFrame(void* camera, const void* image);
/* Waits until a receiver is connected, at most `timeout` seconds (0 or less:
 * no limit). */
FRAMEGATE_API bool fgWaitForConnection(void* camera, float timeout);
/* Whether a receiver is attached and beating. */
FRAMEGATE_API bool fgIsConnected(void* camera);

#ifdef __cplusplus
}
#endif

#endif
