/*
 * Turns a font description into an HFONT and drops that handle once it no longer fits. Assign and
 * SetDpi reset it and Handle builds it again on the next call, so a caller must not keep the HFONT
 * across either.
 */
#include "Font.h"

#include "Dpi.h"
#include "WideText.h"

GdiFont CreateFontFor(const TFontDesc& desc, int dpi) {
    LOGFONTW lf{};
    lf.lfHeight = ScaleFrom96(desc.Height, dpi);
    lf.lfWeight = desc.Bold ? FW_BOLD : FW_NORMAL;
    lf.lfCharSet = desc.Charset;
    lf.lfOutPrecision = OUT_DEFAULT_PRECIS;
    lf.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    lf.lfQuality = DEFAULT_QUALITY;
    lf.lfPitchAndFamily = DEFAULT_PITCH;
    const std::wstring face = Widen(desc.Name);
    // lf starts zeroed, so a copy capped at LF_FACESIZE - 1 leaves the terminator in place; longer
    // names are cut.
    face.copy(lf.lfFaceName, LF_FACESIZE - 1);
    return GdiFont(::CreateFontIndirectW(&lf));
}

bool TFont::Assign(const TFontDesc& desc) {
    if (desc == desc_)
        return false;
    // Only the colour is not part of the HFONT.
    const bool sameShape = desc.Name == desc_.Name && desc.Height == desc_.Height &&
                           desc.Bold == desc_.Bold && desc.Charset == desc_.Charset;
    desc_ = desc;
    if (!sameShape)
        handle_.reset();
    return true;
}

bool TFont::SetDpi(int dpi) {
    if (dpi == dpi_)
        return false;
    dpi_ = dpi;
    handle_.reset();
    return true;
}

HFONT TFont::Handle() const {
    if (!handle_)
        handle_ = CreateFontFor(desc_, dpi_);
    return handle_.get();
}
