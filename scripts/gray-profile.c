/* Writes the bundle's generic grey profile through LittleCMS: a version 2 display-class profile,
 * 'GRAY' data in an XYZ connection space, D50 media white, a 'kTRC' of gamma 2.2:
 * gray-profile OUT.icc */
#include <lcms2.h>
#include <stdio.h>

int main(int argc, char** argv)
{
    if (argc != 2)
        return 2;
    cmsToneCurve* gamma = cmsBuildGamma(NULL, 2.2);
    cmsHPROFILE h = cmsCreateGrayProfile(cmsD50_xyY(), gamma);
    cmsFreeToneCurve(gamma);
    if (!h)
        return 1;
    cmsSetProfileVersion(h, 2.1);
    cmsSetHeaderRenderingIntent(h, INTENT_PERCEPTUAL);
    cmsMLU* desc = cmsMLUalloc(NULL, 1);
    cmsMLU* copyright = cmsMLUalloc(NULL, 1);
    cmsMLUsetASCII(desc, "en", "US", "Veriglow Gray Gamma 2.2");
    cmsMLUsetASCII(copyright, "en", "US", "No copyright, use freely");
    cmsWriteTag(h, cmsSigProfileDescriptionTag, desc);
    cmsWriteTag(h, cmsSigCopyrightTag, copyright);
    cmsMLUfree(desc);
    cmsMLUfree(copyright);
    const int ok = cmsSaveProfileToFile(h, argv[1]);
    cmsCloseProfile(h);
    return ok ? 0 : 1;
}
