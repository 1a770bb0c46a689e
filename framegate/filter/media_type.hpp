#pragma once
// Media types as DirectShow hands them around: format blocks and whole types
// in task memory (freed by whoever receives them), and the one video type
// the camera offers.
#include <windows.h>
#include <dshow.h>

namespace framegate::media {

// Frees the format block and lets go of pUnk; the structure stays.
void freeFormat(AM_MEDIA_TYPE& type);
// freeFormat, then the structure itself (a type from CoTaskMemAlloc).
void deleteType(AM_MEDIA_TYPE* type);
// A deep copy into `to` (whose own block is not freed); E_OUTOFMEMORY when
// the block cannot be allocated.
HRESULT copyType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from);
// A deep copy in task memory; null when memory runs out.
AM_MEDIA_TYPE* newCopy(const AM_MEDIA_TYPE& from);
// Same major, sub and format type and the same format block.
bool sameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b);

// The camera's type for an image of width x height at `framerate` into
// `type`, whose 88-byte VIDEOINFOHEADER block is allocated already.
void fillVideoType(AM_MEDIA_TYPE& type, int width, int height, float framerate);
// Allocates the format block into `type` and fills it; E_OUTOFMEMORY when
// the block cannot be allocated.
HRESULT makeVideoType(AM_MEDIA_TYPE& type, int width, int height, float framerate);
// A whole type in task memory, the format block allocated first (and freed
// again when the structure cannot be); null when memory runs out.
AM_MEDIA_TYPE* newVideoType(int width, int height, float framerate);

}  // namespace framegate::media
