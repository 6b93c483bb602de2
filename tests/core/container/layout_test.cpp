// The fields of a stored record are a file format. A round trip cannot see a change to them, so they are pinned here.
#include <gtest/gtest.h>

#include <ranges>
#include <string>
#include <string_view>
#include <vector>

#include "core/container/fields.h"
#include "core/container/type_table.h"

namespace vrn {
namespace {

// Every name that a model file may give, in the order of the table.
constexpr std::string_view kTypeNames =
    "adapt/adapt1 adapt/adaptAcousticModel1 adapt/adaptBackgroundData1 adapt/adaptBackgroundVec1 "
    "adapt/adaptCharString1 adapt/adaptCheckField1 adapt/adaptCluster1 adapt/adaptClusterData1 "
    "adapt/adaptContAdapt1 adapt/adaptContAdapt2 adapt/adaptContAdaptDecide1 adapt/adaptContAdaptDecide2 "
    "adapt/adaptContAdaptParams1 adapt/adaptContAdaptParams2 adapt/adaptDiscrObC1 adapt/adaptEnrollCheckObC1 "
    "adapt/adaptEnrollmentCheckTrigger1 adapt/adaptEnrollmentCheckTriggerEnroll1 adapt/adaptEnrollments1 "
    "adapt/adaptEnrollments2 adapt/adaptFeatureOb1 adapt/adaptFeatureObC1 adapt/adaptFeatureObC2 "
    "adapt/adaptFeatureObC3 adapt/adaptFeatureObC4 adapt/adaptFeatureObC5 adapt/adaptModelTrig1 "
    "adapt/adaptNnCheckParam1 adapt/adaptNoiseLevels1 adapt/adaptNoiseWave1 adapt/adaptNoiseWave2 "
    "adapt/adaptNoisyIdxReverb1 adapt/adaptOperatingPoint1 adapt/adaptParamsNnsv1 adapt/adaptParamsNnsv2 "
    "adapt/adaptParamsTrig1 adapt/adaptParamsTrig2 adapt/adaptPca1 adapt/adaptPca2 adapt/adaptPcaFeatVec1 "
    "adapt/adaptPcaParams1 adapt/adaptPcaParams2 adapt/adaptPcaPhnMapping1 adapt/adaptPcaSpeaker1 "
    "adapt/adaptPcaUser1 adapt/adaptRecog1 adapt/adaptReverbSpec1 adapt/adaptSeg1 adapt/adaptTaskParams1 "
    "adapt/adaptTaskParamsTrig1 adapt/adaptTaskTrig1 adapt/adaptTriCatList1 adapt/adaptTriggerEnrollInputData1 "
    "adapt/adaptTriggerEnrollInternalData1 adapt/adaptTriggerEnrollInternalData2 "
    "adapt/adaptTriggerEnrollInternalStats1 adapt/adaptTriggerEnrollInternalStats2 "
    "adapt/adaptTriggerEnrollSettings1 adapt/adaptTriggerFeat1 adapt/adaptTriggerSegSearch1 "
    "adapt/adaptTriggerUser1 adapt/adaptTriggerUser2 adapt/adaptTriggerUser3 adapt/adaptTriggerUser4 "
    "adapt/adaptTriggerUser5 adapt/adaptTriggerUser6 adapt/adaptTriggerUserList1 adapt/adaptTxtToPhn1 "
    "adapt/adaptTxtToPhnC1 adapt/adaptUser1 adapt/adaptUser2 adapt/adaptUser3 adapt/adaptUser4 adapt/adaptUser5 "
    "adapt/adaptUser6 adapt/backgroundData1 adapt/taskDataTrig1 adapt/taskDataTrig10 adapt/taskDataTrig11 "
    "adapt/taskDataTrig2 adapt/taskDataTrig3 adapt/taskDataTrig4 adapt/taskDataTrig5 adapt/taskDataTrig6 "
    "adapt/taskDataTrig7 adapt/taskDataTrig8 adapt/taskDataTrig9 arrayS2D dataflow/bin/chan dataflow/bin/config "
    "dataflow/bin/conn dataflow/bin/elem dataflow/bin/port dataflow/bin/set denoise/fft denoise/fmmse "
    "denoise/fmmseparams dnn/adaptParam dnn/cAlignedC dnn/cC dnn/cC/array dnn/dataadapt dnn/fC dnn/nC dnn/nC2 "
    "dnn/sC dnnmb/cC dnnmb/fC efsdet1 fbank/fconstant3 fbank/iconstant2 fcontext/def fcontext/pipe fsdet3 "
    "keyed/codestream keyed/double keyed/float keyed/object keyed/s16 keyed/s32 keyed/s64 keyed/stream "
    "keyed/string keyed/string/array mfccdd/constant mfccdd/iconstant mfccdd/iconstant5 mfccdd/iconstant6 "
    "mfccdd/ivariable3 mfccdd/variable modfeature/cepstrum modfeature/filter modfeature/lib/log modfeature/psd "
    "nn/cnnC nn/descript nn/descript2 nn/descript3 nn/durmodel nn/durmodele nn/innC nn/lnnC nn/map nn/nnC "
    "nn/nnmC nn/phone nn/triphone nnpq/pqfC1 nnpq/pqfC2 nnpq/pqi1 nnpq/pqi2 nnpq/pqi3 nnpq/pqiC1 nnpq/pqiC2 "
    "nnpq/pqiC3 nnpq/pqiC4 oneint phonerec/const phonerec/const2 phonerec/feat phonerec/var phonerec/var1 "
    "phonerec/var2 pmvdr/fconstant pmvdr/iconstant pronunx/constant01 pronunx/constant1 pronunx/constant2 "
    "pronunx/constant3 pronunx/constant4 pronunx/g2element pronunx/g2prule0 pronunx/g2rewrite pronunx/hash "
    "pronunx/ngram pronunx/ortnorm pronunx/ortnorm3 pronunx/variable1 pronunx/variable2 pronunx/variable3 "
    "pronunx/xtbl raw snr/snr1 textnorm/graph textnorm/graph1 textnorm/group textnorm/node textnorm/regexp1 "
    "textnorm/regexp2 textnorm/regexp3 textnorm/regexpC textnorm/regexpC1 textnorm/regexpC2 textnorm/regexpC3 "
    "textnorm/regexpC4 textnorm/regexpC5 train/state usearch/amodel usearch/amodel2 usearch/amodelLS "
    "usearch/asearch1 usearch/asearchC usearch/candSearch1 usearch/complexData1 usearch/complexGarbage1 "
    "usearch/csearchC usearch/csearchV usearch/csearchfV3 usearch/fileSpots2 usearch/fileSpots3 "
    "usearch/garbages2 usearch/garbages3 usearch/garbages4 usearch/garbages5 usearch/garbages6 usearch/graph4 "
    "usearch/graph5 usearch/incremental usearch/lsearchC16.2 usearch/lsearchC7 usearch/lsearchV16.5 "
    "usearch/lsearchV8 usearch/node4 usearch/node5 usearch/parserC16.0 usearch/parserC32.0 usearch/phonelement "
    "usearch/phonrule usearch/phonrules usearch/phraseData2 usearch/phraseData3 usearch/phraseData4 "
    "usearch/phraseData5 usearch/phraseData6 usearch/pruneStats1 usearch/pruneStats2 usearch/searchC "
    "usearch/searchV usearch/searchcfC2 usearch/searchfC10 usearch/searchfC11 usearch/searchfC12 "
    "usearch/searchfC13 usearch/searchfC14 usearch/searchfC15 usearch/searchfC16 usearch/searchfV5 "
    "usearch/searchfV6 usearch/tuneC0 usearch/tuneC1 usearch/tuneC2 usearch/tuneC3 usearch/tuneC4 usearch/tuneC5 "
    "usearch/tuning10 usearch/tuning11 usearch/tuning3 usearch/tuning4 usearch/tuning5 usearch/tuning6 "
    "usearch/tuning7 usearch/tuning8 usearch/tuning9 usearch/wordgraph16.1 usearch/wordgraph4 wave "
    "zarn/rom/classtrans2/0 zarn/rom/rec/0 zarn/rom/stateset/0 zarn/rom/table/0 zarn/session";

// u16[4] is an array whose length is field 4, u32x2 two inline elements, and 3*f32 three like fields in a row.
constexpr std::pair<const char*, const char*> kLayouts[] = {
    {"adapt/adaptAcousticModel1", "u16 nn/cnnC[0] u16 dnn/cC[2]"},
    {"adapt/adaptBackgroundData1",
     "u32 u16 u32 adapt/adaptBackgroundVec1[2] u32 u32[4] u32 u16 4*u16[6] 2*u32[6] u16[7] 2*u32[7] u16 2*u16[17] u16 "
     "u16[20]"},
    {"adapt/adaptBackgroundVec1", "u16 u16[0]"},
    {"adapt/adaptContAdaptParams2", "u32 5*u16 2*u32 4*u16 u16[11] u16 u16[13] 2*u32"},
    {"adapt/adaptDiscrObC1", "u32 u16 dnn/fC[1]"},
    {"adapt/adaptEnrollCheckObC1", "u32 u16 adapt/adaptNnCheckParam1[1] u16 dnn/fC[3]"},
    {"adapt/adaptFeatureObC1", "u16 mfccdd/iconstant6[0] 2*u16"},
    {"adapt/adaptFeatureObC2", "u16 mfccdd/iconstant6[0] u16 fcontext/def[2] u16 pmvdr/fconstant[4] u16 u32"},
    {"adapt/adaptFeatureObC3",
     "u16 mfccdd/iconstant6[0] u16 fcontext/def[2] u16 pmvdr/fconstant[4] u16 pmvdr/iconstant[6] u16 u32"},
    {"adapt/adaptFeatureObC4",
     "u16 mfccdd/iconstant6[0] u16 fcontext/def[2] u16 pmvdr/fconstant[4] u16 pmvdr/iconstant[6] u16 "
     "fbank/iconstant2[8] u16 u32"},
    {"adapt/adaptFeatureObC5",
     "u16 mfccdd/iconstant6[0] u16 fcontext/def[2] u16 pmvdr/fconstant[4] u16 pmvdr/iconstant[6] u16 "
     "fbank/iconstant2[8] u16 keyed/stream[10] u16 u32"},
    {"adapt/adaptNnCheckParam1", "u16x4"},
    {"adapt/adaptNoiseLevels1", "u32 u32[0] adapt/adaptReverbSpec1[0]"},
    {"adapt/adaptNoiseWave1", "u32 u32[0] wave"},
    {"adapt/adaptNoiseWave2", "u32 u32[0] u32 adapt/adaptReverbSpec1[2] wave"},
    {"adapt/adaptNoisyIdxReverb1", "u16 3*u16[0]"},
    {"adapt/adaptOperatingPoint1", "5*u16 u8[4]"},
    {"adapt/adaptParamsNnsv1", "2*u32 u16[1] u16 dnn/fC[3] u32 u32[5] 2*u16 6*u32"},
    {"adapt/adaptParamsNnsv2", "2*u32 u16[1] u16 dnn/fC[3] u32 u32[5] u32 adapt/adaptNoisyIdxReverb1[7] 2*u16 6*u32"},
    {"adapt/adaptParamsTrig1", "2*u32 u8[1] u32 u8[3] u32 u32[5] 4*u32 24*u16 u8"},
    {"adapt/adaptParamsTrig2", "2*u32 u8[1] u32 u8[3] u32 u32[5] u32 adapt/adaptNoisyIdxReverb1[7] 4*u32 24*u16 u8"},
    {"adapt/adaptPcaParams2", "3*u16 u32 2*u16 2*u32 10*u16"},
    {"adapt/adaptReverbSpec1", "u16 u16x3 arrayS2D[0]"},
    {"adapt/adaptSeg1", "u32 3*u16[0] u32[0]"},
    {"adapt/adaptTaskParamsTrig1",
     "u32 u16 u32[1] u16 u32[3] u16 adapt/adaptParamsTrig2[5] u16 adapt/adaptParamsNnsv2[7] u16 "
     "adapt/adaptTriggerEnrollSettings1[9] u16 adapt/adaptPcaParams2[11] u16 adapt/adaptContAdaptParams2[13]"},
    {"adapt/adaptTriggerEnrollInputData1", "2*u32 u16[1] u16 2*u32 u16 u8[6] u16 u8[8]"},
    {"adapt/adaptTriggerEnrollInternalData2",
     "u32 u16 u32 adapt/adaptTriggerFeat1[2] u16 adapt/adaptTriggerEnrollInternalStats2[4]"},
    {"adapt/adaptTriggerEnrollInternalStats2",
     "7*u32 u16[6] 9*u32 u16 u8[17] u16 u8[19] u32 adapt/adaptSeg1[21] u32 adapt/adaptSeg1[23] u16 u32 u16"},
    {"adapt/adaptTriggerEnrollSettings1",
     "u16 u32[0] u32 2*u32[2] u16 2*u32 u8[7] 2*u32[6] 2*u32 u8[12] 2*u32[11] adapt/adaptNoiseLevels1[11] u32 u8[17] "
     "u32 u8[19] u32 u8[21] u32 u8[23]"},
    {"adapt/adaptTriggerFeat1", "u32 u16 u32 u32x2 u16[2] ndim(3,4) 2*u32 u16[6] 2*u16[7]"},
    {"adapt/adaptTxtToPhnC1",
     "u16 usearch/phonrules[0] u16 pronun3/constant[2] u16 pronunx/constant4[4] 3*u16 textnorm/regexpC4[8] u16 u8[10]"},
    {"adapt/backgroundData1", "u16 adapt/adaptBackgroundData1[0]"},
    {"adapt/taskDataTrig1",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 2*u16 "
     "adapt/adaptAcousticModel1[16] u16 nn/descript3[18] u16 nn/descript3[20] 3*u32 u32[24] u16 usearch/searchfC15[26] "
     "u16[26] 2*u16 phonerec/const2[30] u16 adapt/adaptFeatureObC1[32] u16 u32[34] u16 u32[36] u16 u32[38] u16 "
     "adapt/adaptParamsTrig1[40] u16 adapt/adaptParamsNnsv1[42] u16 adapt/backgroundData1[44] u32 2*u32[46] u16 u32 "
     "u8[50] u32 u8[52] u32 u8[54] u32 u8[56] 2*u32 u8[59] u32[58] adapt/adaptTriggerFeat1[58] 2*u32 u8[64] u32[63] "
     "adapt/adaptNoiseWave1[63]"},
    {"adapt/taskDataTrig10",
     "u16 u8[0] u16 u8[2] 2*u16 u8[5] u16 u8[7] u16 u8[9] u16 u8[11] u16 u8[13] u8[16] 3*u16 "
     "adapt/adaptAcousticModel1[18] u16 adapt/adaptTxtToPhnC1[20] u16 adapt/adaptPca1[22] u16 "
     "adapt/adaptContAdapt1[24] u16 u8[26] 2*u32 u16 nn/descript3[30] u16 nn/descript3[32] 3*u32 u32[36] u16 "
     "usearch/searchfC16[38] u16[38] 2*u16 phonerec/const2[42] u16 adapt/adaptFeatureObC5[44] u16 u32[46] u16 u32[48] "
     "u16 u32[50] u16 adapt/adaptParamsTrig2[52] u16 adapt/adaptParamsNnsv2[54] u16 adapt/backgroundData1[56] u16 "
     "adapt/adaptDiscrObC1[58] u32 2*u32[60] u16 u32 u8[64] u32 u8[66] u32 u8[68] u32 u8[70] 2*u32 u8[73] u32[72] "
     "adapt/adaptTriggerFeat1[72] 2*u32 u8[78] u32[77] adapt/adaptNoiseWave2[77] u16 adapt/adaptOperatingPoint1[82] "
     "u16 adapt/adaptEnrollCheckObC1[84]"},
    {"adapt/taskDataTrig11",
     "u16 u8[0] u16 u8[2] 2*u16 u8[5] u16 u8[7] u16 u8[9] u16 u8[11] u16 u8[13] u8[16] 3*u16 "
     "adapt/adaptAcousticModel1[18] u16 adapt/adaptTxtToPhnC1[20] u16 adapt/adaptPca2[22] u16 "
     "adapt/adaptContAdapt2[24] u16 u8[26] 2*u32 u16 nn/descript3[30] u16 nn/descript3[32] 3*u32 u32[36] u16 "
     "usearch/searchfC16[38] u16[38] 2*u16 phonerec/const2[42] u16 adapt/adaptFeatureObC5[44] u16 u32[46] u16 u32[48] "
     "u16 u32[50] u16 adapt/adaptParamsTrig2[52] u16 adapt/adaptParamsNnsv2[54] u16 adapt/backgroundData1[56] u16 "
     "adapt/adaptDiscrObC1[58] u32 2*u32[60] u16 u32 u8[64] u32 u8[66] u32 u8[68] u32 u8[70] 2*u32 u8[73] u32[72] "
     "adapt/adaptTriggerFeat1[72] 2*u32 u8[78] u32[77] adapt/adaptNoiseWave2[77] u16 adapt/adaptOperatingPoint1[82] "
     "u16 adapt/adaptEnrollCheckObC1[84]"},
    {"adapt/taskDataTrig2",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] 3*u16 nn/descript3[23] u16 nn/descript3[25] 3*u32 "
     "u32[29] u16 usearch/searchfC15[31] u16[31] 2*u16 phonerec/const2[35] u16 adapt/adaptFeatureObC1[37] u16 u32[39] "
     "u16 u32[41] u16 u32[43] u16 adapt/adaptParamsTrig1[45] u16 adapt/adaptParamsNnsv1[47] u16 "
     "adapt/backgroundData1[49] u32 2*u32[51] u16 u32 u8[55] u32 u8[57] u32 u8[59] u32 u8[61] 2*u32 u8[64] u32[63] "
     "adapt/adaptTriggerFeat1[63] 2*u32 u8[69] u32[68] adapt/adaptNoiseWave1[68]"},
    {"adapt/taskDataTrig3",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] 3*u16 nn/descript3[23] u16 nn/descript3[25] 3*u32 "
     "u32[29] u16 usearch/searchfC15[31] u16[31] 2*u16 phonerec/const2[35] u16 adapt/adaptFeatureObC2[37] u16 u32[39] "
     "u16 u32[41] u16 u32[43] u16 adapt/adaptParamsTrig1[45] u16 adapt/adaptParamsNnsv1[47] u16 "
     "adapt/backgroundData1[49] u32 2*u32[51] u16 u32 u8[55] u32 u8[57] u32 u8[59] u32 u8[61] 2*u32 u8[64] u32[63] "
     "adapt/adaptTriggerFeat1[63] 2*u32 u8[69] u32[68] adapt/adaptNoiseWave1[68]"},
    {"adapt/taskDataTrig4",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] u16 u8[21] 2*u32 u16 nn/descript3[25] u16 "
     "nn/descript3[27] 3*u32 u32[31] u16 usearch/searchfC15[33] u16[33] 2*u16 phonerec/const2[37] u16 "
     "adapt/adaptFeatureObC3[39] u16 u32[41] u16 u32[43] u16 u32[45] u16 adapt/adaptParamsTrig1[47] u16 "
     "adapt/adaptParamsNnsv1[49] u16 adapt/backgroundData1[51] u16 adapt/adaptDiscrObC1[53] u32 2*u32[55] u16 u32 "
     "u8[59] u32 u8[61] u32 u8[63] u32 u8[65] 2*u32 u8[68] u32[67] adapt/adaptTriggerFeat1[67] 2*u32 u8[73] u32[72] "
     "adapt/adaptNoiseWave1[72]"},
    {"adapt/taskDataTrig5",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] u16 u8[21] 2*u32 u16 nn/descript3[25] u16 "
     "nn/descript3[27] 3*u32 u32[31] u16 usearch/searchfC15[33] u16[33] 2*u16 phonerec/const2[37] u16 "
     "adapt/adaptFeatureObC4[39] u16 u32[41] u16 u32[43] u16 u32[45] u16 adapt/adaptParamsTrig1[47] u16 "
     "adapt/adaptParamsNnsv1[49] u16 adapt/backgroundData1[51] u16 adapt/adaptDiscrObC1[53] u32 2*u32[55] u16 u32 "
     "u8[59] u32 u8[61] u32 u8[63] u32 u8[65] 2*u32 u8[68] u32[67] adapt/adaptTriggerFeat1[67] 2*u32 u8[73] u32[72] "
     "adapt/adaptNoiseWave1[72]"},
    {"adapt/taskDataTrig6",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] u16 u8[21] 2*u32 u16 nn/descript3[25] u16 "
     "nn/descript3[27] 3*u32 u32[31] u16 usearch/searchfC16[33] u16[33] 2*u16 phonerec/const2[37] u16 "
     "adapt/adaptFeatureObC4[39] u16 u32[41] u16 u32[43] u16 u32[45] u16 adapt/adaptParamsTrig1[47] u16 "
     "adapt/adaptParamsNnsv1[49] u16 adapt/backgroundData1[51] u16 adapt/adaptDiscrObC1[53] u32 2*u32[55] u16 u32 "
     "u8[59] u32 u8[61] u32 u8[63] u32 u8[65] 2*u32 u8[68] u32[67] adapt/adaptTriggerFeat1[67] 2*u32 u8[73] u32[72] "
     "adapt/adaptNoiseWave1[72]"},
    {"adapt/taskDataTrig7",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] u16 u8[21] 2*u32 u16 nn/descript3[25] u16 "
     "nn/descript3[27] 3*u32 u32[31] u16 usearch/searchfC16[33] u16[33] 2*u16 phonerec/const2[37] u16 "
     "adapt/adaptFeatureObC5[39] u16 u32[41] u16 u32[43] u16 u32[45] u16 adapt/adaptParamsTrig1[47] u16 "
     "adapt/adaptParamsNnsv1[49] u16 adapt/backgroundData1[51] u16 adapt/adaptDiscrObC1[53] u32 2*u32[55] u16 u32 "
     "u8[59] u32 u8[61] u32 u8[63] u32 u8[65] 2*u32 u8[68] u32[67] adapt/adaptTriggerFeat1[67] 2*u32 u8[73] u32[72] "
     "adapt/adaptNoiseWave1[72]"},
    {"adapt/taskDataTrig8",
     "u16 u8[0] u16 u8[2] u16 u8[4] u16 u8[6] u16 u8[8] u16 u8[10] u16 u8[12] u8[15] 3*u16 "
     "adapt/adaptAcousticModel1[17] u16 adapt/adaptTxtToPhnC1[19] u16 adapt/adaptPca1[21] u16 "
     "adapt/adaptContAdapt1[23] u16 u8[25] 2*u32 u16 nn/descript3[29] u16 nn/descript3[31] 3*u32 u32[35] u16 "
     "usearch/searchfC16[37] u16[37] 2*u16 phonerec/const2[41] u16 adapt/adaptFeatureObC5[43] u16 u32[45] u16 u32[47] "
     "u16 u32[49] u16 adapt/adaptParamsTrig2[51] u16 adapt/adaptParamsNnsv2[53] u16 adapt/backgroundData1[55] u16 "
     "adapt/adaptDiscrObC1[57] u32 2*u32[59] u16 u32 u8[63] u32 u8[65] u32 u8[67] u32 u8[69] 2*u32 u8[72] u32[71] "
     "adapt/adaptTriggerFeat1[71] 2*u32 u8[77] u32[76] adapt/adaptNoiseWave2[76]"},
    {"adapt/taskDataTrig9",
     "u16 u8[0] u16 u8[2] 2*u16 u8[5] u16 u8[7] u16 u8[9] u16 u8[11] u16 u8[13] u8[16] 3*u16 "
     "adapt/adaptAcousticModel1[18] u16 adapt/adaptTxtToPhnC1[20] u16 adapt/adaptPca1[22] u16 "
     "adapt/adaptContAdapt1[24] u16 u8[26] 2*u32 u16 nn/descript3[30] u16 nn/descript3[32] 3*u32 u32[36] u16 "
     "usearch/searchfC16[38] u16[38] 2*u16 phonerec/const2[42] u16 adapt/adaptFeatureObC5[44] u16 u32[46] u16 u32[48] "
     "u16 u32[50] u16 adapt/adaptParamsTrig2[52] u16 adapt/adaptParamsNnsv2[54] u16 adapt/backgroundData1[56] u16 "
     "adapt/adaptDiscrObC1[58] u32 2*u32[60] u16 u32 u8[64] u32 u8[66] u32 u8[68] u32 u8[70] 2*u32 u8[73] u32[72] "
     "adapt/adaptTriggerFeat1[72] 2*u32 u8[78] u32[77] adapt/adaptNoiseWave2[77] u16 adapt/adaptOperatingPoint1[82]"},
    {"arrayS2D", "u32x2 u32 u16[1] ndim(0,2)"},
    {"dataflow/bin/chan", "u8[2] u8[3] 2*u32"},
    {"dataflow/bin/config",
     "dataflow/bin/conn[5] dataflow/bin/elem[6] dataflow/bin/chan[7] dataflow/bin/chan[8] dataflow/bin/set[9] "
     "5*u32"},
    {"dataflow/bin/conn", "2*dataflow/bin/port"},
    {"dataflow/bin/elem", "u8[2] u8[3] 2*u32"},
    {"dataflow/bin/port", "2*u32"},
    {"dataflow/bin/set", "u8[3] u8[4] u8[5] 3*u32"},
    {"denoise/fft", "4*u16 f32[1] u32[2] f32[3]"},
    {"denoise/fmmse",
     "5*u16 f32 11*u16 3*u32 u8 u32 2*f32 u16 7*f32 u16 u8 2*u16 f32[7] f32[8] f32[9] f32[10] f32[11] f32[12] "
     "f32[13] f32[14] f32[15] f32[16] f32[17] f32[18] f32[19] 6*f32 denoise/fmmseparams[33] u8[34] u8[35]"},
    {"denoise/fmmseparams", "u32 3*f32 3*u8 4*f32"},
    {"efsdet1", "16*u16 5*u32 2*u16 3*u8"},
    {"fbank/fconstant3", "2*f32 12*u16 f32 f32[7] 4*f32[11] u16[9] f32[10] 2*f32[4]"},
    {"fbank/iconstant2", "2*f32 13*u16 u16[7] u16[9] u16[12] u16[10] u16[11] 2*u16[4] u16[13]"},
    {"fcontext/def", "5*u32 fcontext/pipe[4]"},
    {"fcontext/pipe", "3*u32 u64"},
    {"fsdet3", "f32 8*u16 4*u32 2*u8 4*u16 2*u32"},
    {"keyed/codestream", "u32 addr64 u8[4] stream[5] 2*u32"},
    {"keyed/double", "u8[3] f64[4] 3*u32"},
    {"keyed/float", "u8[3] f32[4] 3*u32"},
    {"keyed/object", "u8[3] u8[4] 3*u32"},
    {"keyed/s16", "u8[3] u16[4] 3*u32"},
    {"keyed/s32", "u8[3] u32[4] 3*u32"},
    {"keyed/s64", "u8[3] u64[4] 3*u32"},
    {"keyed/stream", "u32 u8[3] stream[4] 2*u32"},
    {"keyed/string", "u8[3] u8[4] 3*u32"},
    {"keyed/string/array", "u8[5] u8[6] u32[3] 4*u32"},
    {"mfccdd/constant", "2*f32 16*u16 f32[8] f32[11] f32[10] 4*f32[15] u16[12] u16[13] f32[14]"},
    {"mfccdd/iconstant", "2*f32 17*u16 u16[8] u16[11] u16[12] f32[12] u16[10] u16[16] u16[13] u16[14] f32[15]"},
    {"mfccdd/iconstant5",
     "2*f32 18*u16 u16[8] u16[11] u16[12] u32[12] u16[10] u16[16] u16[13] u16[14] u16[15] u16[19]"},
    {"mfccdd/iconstant6",
     "2*f32 18*u16 u16[8] u16[11] u16[12] u32[12] u16[10] u16[16] u16[13] u16[14] u16[15] u16[19] u16"},
    {"mfccdd/ivariable3", "2*u32 2*u16"},
    {"mfccdd/variable", "2*u32 u16 2*f32"},
    {"modfeature/cepstrum", "u16[5] u16[4] f32 3*u16"},
    {"modfeature/filter", "u16[7] u16[8] 2*u16[9] u16[10] 2*u32 5*u16"},
    {"modfeature/lib/log", "u16[1] 2*u16 u8"},
    {"modfeature/psd", "u16[4] u16[8] f64 u32 5*u16"},
    {"oneint", "u32"},
    {"pmvdr/fconstant", "18*u16 f32[3] f32[9] f32[12] u16[16] f32[16] u16[16] 2*f32[17]"},
    {"pmvdr/iconstant", "24*u16 u16[4] u32[11] u32[14] u16[18] u32[18] u16[18] 2*u16[19] u16[20]"},
    {"raw", "u8[1] u32"},
    {"snr/snr1", "f32 u32 f32[1] 12*f32 4*u32 3*f32[17] 9*f32"},
    {"wave", "u32 u16[0] u32 f32[2]"},
    {"usearch/amodel", "2*u8 2*u16"},
    {"usearch/searchfC10",
     "9*u16 4*u32 f32 u16[8] u32[8] usearch/amodel[0] u32[5] u8[12] 3*u16[9] u32[9] u32[11] u32[1] u32[2] u16[3] 2*u16 "
     "u32[4] u16 u32 u16[31]"},
    {"usearch/searchfC11",
     "8*u16 4*u32 f32 u16[7] u32[7] usearch/amodel[0] u32[4] u8[11] 3*u16[8] u32[8] u32[10] u32[1] u32[2] u16[3] u16 "
     "u32 u16[27] u32 u16[29]"},
    {"usearch/searchfC12",
     "9*u16 4*u32 f32 u16[8] u32[8] usearch/amodel[0] u32[5] u8[12] 3*u16[9] u32[9] u32[11] u32[1] u32[2] u16[3] "
     "u16[4] u16 u32 u16[29] u32 u16[31]"},
    {"usearch/searchfC13",
     "11*u16 4*u32 f32 u16[10] u32[10] usearch/amodel[0] u32[7] u8[14] 3*u16[11] u32[11] u32[13] u32[1] u32[2] u16[3] "
     "u16[4] u16 u32 u16[31] u32 u16[33] u16[5] u16[6]"},
    {"usearch/searchfC14",
     "11*u16 4*u32 f32 u16[10] u32[10] usearch/amodel[0] u32[7] u8[14] 3*u16[11] u32[11] u32[13] u32[1] u32[2] u16[3] "
     "u16[4] u16 u32 u16[31] u32 u16[33] u16[5] u16[6]"},
    {"zarn/rom/classtrans2/0", "zarn/rom/rec/0 zarn/rom/rec/0[5] u8[7] 2*u8[5] 3*u32"},
};

// Spells one field in the notation of kLayouts. What count means depends on the kind: for an
// inline field it is a number of elements, for an array the index of the field that holds the
// length, and for a view the index of the field that holds the dimensions. Indices start at 0 and
// follow the order of fieldsOf(). kElements is looked up by the number of the kind, so a kind
// inserted in the middle of CntrKind needs an entry at the same place, or the kinds after it are
// spelled wrongly.
std::string spell(const CntrField& field) {
  // In the order of CntrKind.
  constexpr const char* kElements[] = {"u8",  "u8",   "u16", "u16", "u32",    "u32", "f32", "f32",    "f64",
                                       "f64", "ndim", "",    "",    "layers", "u64", "u64", "stream", "addr64"};
  // A field of records is named after its element type, and only other fields use the table of
  // kinds. The names there give a width and not a sign: the values of arrayS2D are int16_t and
  // appear as u16. The type's name comes from the descriptor without a lookup, so a layout can
  // mention pronun3/constant although kTypeNames does not have it. Records are not expanded
  // either: dataflow/bin/conn is "2*dataflow/bin/port", and the two numbers of a port are pinned
  // under its own name.
  const std::string element = field.elementType ? field.elementType->name : kElements[field.kind];
  // Converted once for the three forms below, although it is an index in two of them and a
  // quantity in the third.
  const std::string count = std::to_string(field.count);
  // A view refers to two other fields, its dimensions and its data, so both indices are spelled.
  // In arrayS2D, "u32x2 u32 u16[1] ndim(0,2)", field 0 holds the two dimensions, field 1 the
  // length and field 2 the values; the view is field 3 and joins 0 with 2.
  if (isViewKind(field.kind)) return element + "(" + count + "," + std::to_string(field.dataField) + ")";
  // The number in brackets is an index, not a size. In "5*u16 u8[4]" the bytes are counted by the
  // last of the five numbers. The length may also stand behind its array: in keyed/double, "u8[3]
  // f64[4] 3*u32", fields 3 and 4 are the last two numbers, and field 2 is left as a plain value.
  if (isArrayKind(field.kind)) return element + "[" + count + "]";
  // A single element is written without "x1". "u16x4" and "4*u16" are different layouts: the first
  // is one field and takes one index, the second is four fields and takes four, which shifts the
  // index of each field behind it.
  return field.count == 1 ? element : element + "x" + count;
}

// Spells a whole type by joining like neighbours into runs. It works in two passes, since a run's
// count goes in front of its name and is known only when the run has ended. A type without fields
// would give an empty text.
std::string spell(const CntrType& type) {
  // Each pair is a count and the spelling it applies to, in the order of the fields. Equal
  // spellings that are apart stay separate runs, so the text still tells the order: "u32 u16 u32"
  // is not shortened to two numbers and one.
  std::vector<std::pair<int, std::string>> runs;
  for (const CntrField& field : fieldsOf(type)) {
    // Runs are compared by the complete spelling, index included. Two arrays that share length
    // field 9 become "2*u16[9]", while "u8[3] u8[4] u8[5]" in dataflow/bin/set stays as it is,
    // because each has a length of its own. The test for an empty list must come first, as back()
    // needs an element.
    if (runs.empty() || runs.back().second != spell(field)) runs.emplace_back(0, spell(field));
    // Counts the current field for a new run as well as for a continued one, which is why new runs
    // start at 0. For "3*u32", the count goes 0, 1, 2, 3.
    ++runs.back().first;
  }
  std::string text;
  for (const auto& [count, field] : runs) {
    // The space goes before each run but the first, so there is none at either end. That matters
    // because the result is compared as a whole string. A run of one has no "1*" before it, just
    // as in kLayouts.
    text += (text.empty() ? "" : " ") + (count > 1 ? std::to_string(count) + "*" : "") + field;
  }
  return text;
}

// Compares field order, width, inline counts and length references with the pinned text. A round
// trip would miss a swap of two fields, as writer and reader would change together, while bytes
// stored earlier keep the old order. Different shapes therefore stand under different names:
// adapt/adaptFeatureObC4 is adapt/adaptFeatureObC3 with one more length and array.
TEST(StoredLayouts, AreThoseThatExistingFilesHave) {
  // Only the types listed in kLayouts are checked here, and kTypeNames has many more. A type such
  // as nn/cnnC appears inside other layouts but has no entry, so a change to its own fields would
  // pass this loop.
  for (const auto& [name, layout] : kLayouts) {
    // Looks the type up by its text, the way a name from a file is resolved, so this also proves
    // that the name leads to the descriptor whose fields follow. No result is passed, because the
    // name itself is printed on failure.
    const CntrType* type = Cntr_Find(nullptr, name);
    // Stops the test at the first unknown name, as the next line dereferences the pointer.
    ASSERT_TRUE(type) << name;
    // Goes on after a mismatch, so one run lists each layout that differs, with its type. Both
    // texts appear in the message and can be compared field by field.
    EXPECT_EQ(spell(*type), layout) << name;
  }
}

// Holds the complete table of names to the pinned list, so an added, removed, renamed or moved
// type fails. Names need their own test because a layout does not identify a type:
// usearch/searchfC13 and usearch/searchfC14 are spelled alike, and so are keyed/string and
// keyed/object. Only the name in the file tells them apart.
TEST(StoredLayouts, TypesHaveTheNamesThatExistingFilesGive) {
  // Holds real strings, since comparing the const char* entries of the table directly would
  // compare addresses and not texts.
  std::vector<std::string> expected;
  // Splits at each single space. Each line of kTypeNames but the last therefore ends in exactly
  // one: without it two names would run together, and with two an empty name would appear. The
  // pieces are ranges of characters, so the strings are built from their two ends.
  for (const auto name : std::views::split(kTypeNames, ' ')) expected.emplace_back(name.begin(), name.end());
  // The list is kept in a variable because the next line takes two iterators from it; two separate
  // calls could return two different vectors.
  const Vector<const char*> names = Cntr_TypeNames();
  // The last entry of the list is not one of the names, so end() - 1 leaves it out before strings
  // are made from the entries. The comparison depends on the order, in which digits count as
  // characters: adapt/taskDataTrig10 and adapt/taskDataTrig11 come before adapt/taskDataTrig2, and
  // a new name has to be put into kTypeNames at the place it has in the table.
  EXPECT_EQ(std::vector<std::string>(names.begin(), names.end() - 1), expected);
}

}  // namespace
}  // namespace vrn
