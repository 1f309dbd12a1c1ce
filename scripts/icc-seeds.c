/* Writes small profiles of every common shape through LittleCMS, as fuzzing seeds, and the
 * profiles of reading faults LittleCMS reads but the reader once refused (fault-*):
 * icc-seeds OUTDIR. */
#include <lcms2.h>
#include <stdio.h>
#include <string.h>

static void save(cmsHPROFILE h, const char* dir, const char* name, double version)
{
    char path[1024];
    snprintf(path, sizeof path, "%s/%s", dir, name);
    cmsSetProfileVersion(h, version);
    if (!cmsSaveProfileToFile(h, path))
        fprintf(stderr, "cannot write %s\n", path);
    cmsCloseProfile(h);
}

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    const char* dir = argv[1];
    save(cmsCreate_sRGBProfile(), dir, "srgb-v2-matrix-curv", 2.1);
    save(cmsCreate_sRGBProfile(), dir, "srgb-v4-matrix-para", 4.3);
    save(cmsCreateLab2Profile(NULL), dir, "lab-v2-mft2", 2.1);
    save(cmsCreateLab4Profile(NULL), dir, "lab-v4-mab", 4.3);
    cmsToneCurve* g = cmsBuildGamma(NULL, 2.2);
    save(cmsCreateGrayProfile(cmsD50_xyY(), g), dir, "gray-v2-gamma", 2.1);
    cmsFloat64Number p[5] = {2.4, 1 / 1.055, 0.055 / 1.055, 1 / 12.92, 0.04045};
    cmsToneCurve* para = cmsBuildParametricToneCurve(NULL, 4, p);
    save(cmsCreateGrayProfile(cmsD50_xyY(), para), dir, "gray-v4-para", 4.3);
    cmsUInt16Number ramp[16];
    for (int i = 0; i < 16; ++i)
        ramp[i] = (cmsUInt16Number)(i * 4369);
    cmsToneCurve* table = cmsBuildTabulatedToneCurve16(NULL, 16, ramp);
    save(cmsCreateGrayProfile(cmsD50_xyY(), table), dir, "gray-v2-table", 2.1);
    /* Grey with a Lab connection space (the curve gives L*), and a grey output profile with a
     * paper white (a newspaper). */
    cmsHPROFILE grayLab = cmsCreateGrayProfile(cmsD50_xyY(), g);
    cmsSetPCS(grayLab, cmsSigLabData);
    save(grayLab, dir, "gray-v2-lab", 2.1);
    cmsHPROFILE news = cmsCreateGrayProfile(cmsD50_xyY(), table);
    cmsCIEXYZ paper = {0.80, 0.83, 0.66};
    cmsSetDeviceClass(news, cmsSigOutputClass);
    cmsWriteTag(news, cmsSigMediaWhitePointTag, &paper);
    save(news, dir, "gray-v4-newsprint", 4.3);
    /* A small CMYK output profile: a 3-point 'mft2'/'mAB ' from a linearisation. */
    cmsToneCurve* k[4] = {g, g, g, g};
    save(cmsCreateLinearizationDeviceLink(cmsSigCmykData, k), dir, "cmyk-link-v2", 2.1);
    save(cmsCreateLinearizationDeviceLink(cmsSigCmykData, k), dir, "cmyk-link-v4", 4.3);
    /* A private tag of 7 bytes: shorter than any tag type, and used by nothing. */
    cmsHPROFILE priv = cmsCreate_sRGBProfile();
    cmsWriteRawTag(priv, (cmsTagSignature)0x70726976 /* 'priv' */, "7 bytes", 7);
    save(priv, dir, "fault-private-tag-7-bytes", 2.1);
    /* A version 2 profile without a description tag. */
    cmsHPROFILE nodesc = cmsCreate_sRGBProfile();
    cmsWriteTag(nodesc, cmsSigProfileDescriptionTag, NULL);
    save(nodesc, dir, "fault-v2-without-description", 2.1);
    cmsFreeToneCurve(g);
    cmsFreeToneCurve(para);
    cmsFreeToneCurve(table);
    return 0;
}
