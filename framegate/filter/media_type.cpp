#include "media_type.hpp"

#include <cstring>

#include "video_format.hpp"

namespace framegate::media {

void freeFormat(AM_MEDIA_TYPE& type) {
    if (type.pbFormat) ::CoTaskMemFree(type.pbFormat);
    type.pbFormat = nullptr;
    type.cbFormat = 0;
    type.formattype = GUID_NULL;
    if (type.pUnk) type.pUnk->Release();
    type.pUnk = nullptr;
}

void deleteType(AM_MEDIA_TYPE* type) {
    if (!type) return;
    freeFormat(*type);
    ::CoTaskMemFree(type);
}

HRESULT copyType(AM_MEDIA_TYPE& to, const AM_MEDIA_TYPE& from) {
    to = from;
    to.pbFormat = nullptr;
    to.cbFormat = 0;
    if (from.cbFormat && from.pbFormat) {
        to.pbFormat = static_cast<BYTE*>(::CoTaskMemAlloc(from.cbFormat));
        if (!to.pbFormat) {
            to.pUnk = nullptr;
            return E_OUTOFMEMORY;
        }
        std::memcpy(to.pbFormat, from.pbFormat, from.cbFormat);
        to.cbFormat = from.cbFormat;
    }
    if (to.pUnk) to.pUnk->AddRef();
    return S_OK;
}

AM_MEDIA_TYPE* newCopy(const AM_MEDIA_TYPE& from) {
    auto* type = static_cast<AM_MEDIA_TYPE*>(::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) return nullptr;
    if (FAILED(copyType(*type, from))) {
        ::CoTaskMemFree(type);
        return nullptr;
    }
    return type;
}

bool sameType(const AM_MEDIA_TYPE& a, const AM_MEDIA_TYPE& b) {
    return a.majortype == b.majortype && a.subtype == b.subtype && a.formattype == b.formattype &&
           a.cbFormat == b.cbFormat && (a.cbFormat == 0 || std::memcmp(a.pbFormat, b.pbFormat, a.cbFormat) == 0);
}

void fillVideoType(AM_MEDIA_TYPE& type, int width, int height, float framerate) {
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(type.pbFormat);
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->dwBitRate = videoBitRate(width, height, framerate);
    vih->AvgTimePerFrame = averageTimePerFrame(framerate);
    BITMAPINFOHEADER& bmi = vih->bmiHeader;
    bmi.biSize = sizeof(BITMAPINFOHEADER);
    bmi.biWidth = width;
    bmi.biHeight = height;
    bmi.biPlanes = 1;
    bmi.biBitCount = 24;
    bmi.biCompression = BI_RGB;
    bmi.biSizeImage = dibImageSize(width, height);
    type.majortype = MEDIATYPE_Video;
    type.subtype = MEDIASUBTYPE_RGB24;
    type.bFixedSizeSamples = TRUE;
    type.bTemporalCompression = FALSE;
    type.lSampleSize = bmi.biSizeImage;
    type.formattype = FORMAT_VideoInfo;
    type.pUnk = nullptr;
    type.cbFormat = sizeof(VIDEOINFOHEADER);
}

HRESULT makeVideoType(AM_MEDIA_TYPE& type, int width, int height, float framerate) {
    type.pbFormat = static_cast<BYTE*>(::CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!type.pbFormat) {
        type.cbFormat = 0;
        return E_OUTOFMEMORY;
    }
    fillVideoType(type, width, height, framerate);
    return S_OK;
}

AM_MEDIA_TYPE* newVideoType(int width, int height, float framerate) {
    auto* block = static_cast<BYTE*>(::CoTaskMemAlloc(sizeof(VIDEOINFOHEADER)));
    if (!block) return nullptr;
    auto* type = static_cast<AM_MEDIA_TYPE*>(::CoTaskMemAlloc(sizeof(AM_MEDIA_TYPE)));
    if (!type) {
        ::CoTaskMemFree(block);
        return nullptr;
    }
    std::memset(type, 0, sizeof *type);
    type->pbFormat = block;
    fillVideoType(*type, width, height, framerate);
    return type;
}

}  // namespace framegate::media
