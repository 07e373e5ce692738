#pragma once

// The tables and series coefficients of numeric/trig.cc, each entry the
// double-double nearest to its value (hi + lo, lo the double nearest to
// the rest). Written by zelok_make_trig_tables (numeric/make_trig_tables.cc,
// built where GNU MPFR is found) from a 300-bit evaluation, and made again
// and compared entry by entry by numeric/trig_tables_test.cc; not edited
// by hand:
//   build/ci/zelok_make_trig_tables >numeric/trig_tables.h

#include "numeric/error_free.h"

namespace zelok::trig_tables {

/// sin(k pi/128) for k = 0 to 64, the quarter circle.
inline constexpr error_free::DoubleDouble quarter_sine_table[65] = {
    {0.0, 0.0}, {0x1.92155f7a3667ep-6, -0x1.b1d63091a0130p-64},
    {0x1.91f65f10dd814p-5, -0x1.912bd0d569a90p-61}, {0x1.2d52092ce19f6p-4, -0x1.9a088a8bf6b2cp-59},
    {0x1.917a6bc29b42cp-4, -0x1.e2718d26ed688p-60}, {0x1.f564e56a9730ep-4, 0x1.a2704729ae56dp-59},
    {0x1.2c8106e8e613ap-3, 0x1.13000a89a11e0p-58}, {0x1.5e214448b3fc6p-3, 0x1.531ff779ddac6p-57},
    {0x1.8f8b83c69a60bp-3, -0x1.26d19b9ff8d82p-57}, {0x1.c0b826a7e4f63p-3, -0x1.af1439e521935p-62},
    {0x1.f19f97b215f1bp-3, -0x1.42deef11da2c4p-57}, {0x1.111d262b1f677p-2, 0x1.824c20ab7aa9ap-56},
    {0x1.294062ed59f06p-2, -0x1.5d28da2c4612dp-56}, {0x1.4135c94176601p-2, 0x1.0c97c4afa2518p-56},
    {0x1.58f9a75ab1fddp-2, -0x1.efdc0d58cf620p-62}, {0x1.7088530fa459fp-2, -0x1.44b19e0864c5dp-56},
    {0x1.87de2a6aea963p-2, -0x1.72cedd3d5a610p-57}, {0x1.9ef7943a8ed8ap-2, 0x1.6da81290bdbabp-57},
    {0x1.b5d1009e15cc0p-2, 0x1.5b362cb974183p-57}, {0x1.cc66e9931c45ep-2, 0x1.6850e59c37f8fp-58},
    {0x1.e2b5d3806f63bp-2, 0x1.e0d891d3c6841p-58}, {0x1.f8ba4dbf89abap-2, -0x1.2ec1fc1b776b8p-60},
    {0x1.073879922ffeep-1, -0x1.a5a014347406cp-55}, {0x1.11eb3541b4b23p-1, -0x1.ef23b69abe4f1p-55},
    {0x1.1c73b39ae68c8p-1, 0x1.b25dd267f6600p-55}, {0x1.26d054cdd12dfp-1, -0x1.5da743ef3770cp-55},
    {0x1.30ff7fce17035p-1, -0x1.efcc626f74a6fp-57}, {0x1.3affa292050b9p-1, 0x1.e3e25e3954964p-56},
    {0x1.44cf325091dd6p-1, 0x1.8076a2cfdc6b3p-57}, {0x1.4e6cabbe3e5e9p-1, 0x1.3c293edceb327p-57},
    {0x1.57d69348ceca0p-1, -0x1.75720992bfbb2p-55}, {0x1.610b7551d2cdfp-1, -0x1.251b352ff2a37p-56},
    {0x1.6a09e667f3bcdp-1, -0x1.bdd3413b26456p-55}, {0x1.72d0837efff96p-1, 0x1.0d4ef0f1d915cp-55},
    {0x1.7b5df226aafafp-1, -0x1.0f537acdf0ad7p-56}, {0x1.83b0e0bff976ep-1, -0x1.6f420f8ea3475p-56},
    {0x1.8bc806b151741p-1, -0x1.2c5e12ed1336dp-55}, {0x1.93a22499263fbp-1, 0x1.3d419a920df0bp-55},
    {0x1.9b3e047f38741p-1, -0x1.30ee286712474p-55}, {0x1.a29a7a0462782p-1, -0x1.128bb015df175p-56},
    {0x1.a9b66290ea1a3p-1, 0x1.9f630e8b6dac8p-60}, {0x1.b090a58150200p-1, -0x1.926da300ffccep-55},
    {0x1.b728345196e3ep-1, -0x1.bc69f324e6d61p-55}, {0x1.bd7c0ac6f952ap-1, -0x1.825a732ac700ap-55},
    {0x1.c38b2f180bdb1p-1, -0x1.6e0b1757c8d07p-56}, {0x1.c954b213411f5p-1, -0x1.2fb761e946603p-58},
    {0x1.ced7af43cc773p-1, -0x1.e7b6bb5ab58aep-58}, {0x1.d4134d14dc93ap-1, -0x1.4ef5295d25af2p-55},
    {0x1.d906bcf328d46p-1, 0x1.457e610231ac2p-56}, {0x1.ddb13b6ccc23cp-1, 0x1.83c37c6107db3p-55},
    {0x1.e212104f686e5p-1, -0x1.014c76c126527p-55}, {0x1.e6288ec48e112p-1, -0x1.16b56f2847754p-57},
    {0x1.e9f4156c62ddap-1, 0x1.760b1e2e3f81ep-55}, {0x1.ed740e7684963p-1, 0x1.e82c791f59cc2p-56},
    {0x1.f0a7efb9230d7p-1, 0x1.52c7adc6b4989p-56}, {0x1.f38f3ac64e589p-1, -0x1.d7bafb51f72e6p-56},
    {0x1.f6297cff75cb0p-1, 0x1.562172a361fd3p-56}, {0x1.f8764fa714ba9p-1, 0x1.ab256778ffcb6p-56},
    {0x1.fa7557f08a517p-1, -0x1.7a0a8ca13571fp-55}, {0x1.fc26470e19fd3p-1, 0x1.1ec8668ecaceep-55},
    {0x1.fd88da3d12526p-1, -0x1.87df6378811c7p-55}, {0x1.fe9cdad01883ap-1, 0x1.521ecd0c67e35p-57},
    {0x1.ff621e3796d7ep-1, -0x1.c57bc2e24aa15p-57}, {0x1.ffd886084cd0dp-1, -0x1.1354d4556e4cbp-55},
    {0x1.0000000000000p+0, 0.0},
};

/// (-1)^n / (2n)! for n = 2 to 6.
inline constexpr error_free::DoubleDouble cosine_series[5] = {
    {0x1.5555555555555p-5, 0x1.5555555555555p-59}, {-0x1.6c16c16c16c17p-10, 0x1.f49f49f49f49fp-65},
    {0x1.a01a01a01a01ap-16, 0x1.a01a01a01a01ap-76}, {-0x1.27e4fb7789f5cp-22, -0x1.cbbc05b4fa99ap-76},
    {0x1.1eed8eff8d898p-29, -0x1.2aec959e14c06p-83},
};

/// (-1)^n / (2n+1)! for n = 1 to 6.
inline constexpr error_free::DoubleDouble sine_series[6] = {
    {-0x1.5555555555555p-3, -0x1.5555555555555p-57}, {0x1.1111111111111p-7, 0x1.1111111111111p-63},
    {-0x1.a01a01a01a01ap-13, -0x1.a01a01a01a01ap-73}, {0x1.71de3a556c734p-19, -0x1.c154f8ddc6c00p-73},
    {-0x1.ae64567f544e4p-26, 0x1.c062e06d1f209p-80}, {0x1.6124613a86d09p-33, 0x1.f28e0cc748ebep-87},
};

/// atan(k/64) for k = 0 to 64.
inline constexpr error_free::DoubleDouble arctangent_table[65] = {
    {0.0, 0.0}, {0x1.fff555bbb729bp-7, -0x1.220c39d4dff50p-61},
    {0x1.ffd55bba97625p-6, -0x1.5ec431444912cp-60}, {0x1.7fb818430da2ap-5, -0x1.86ef8f794f105p-63},
    {0x1.ff55bb72cfdeap-5, -0x1.c934d86d23f1dp-60}, {0x1.3f59f0e7c559dp-4, 0x1.ac4ce285df847p-58},
    {0x1.7ee182602f10fp-4, -0x1.cfb654c0c3d98p-58}, {0x1.be39ebe6f07c3p-4, 0x1.f7b8f29a05987p-58},
    {0x1.fd5ba9aac2f6ep-4, -0x1.cd37686760c17p-59}, {0x1.1e1fafb043727p-3, -0x1.b485914dacf8cp-59},
    {0x1.3d6eee8c6626cp-3, 0x1.61a3b0ce9281bp-57}, {0x1.5c9811e3ec26ap-3, -0x1.054ab2c010f3dp-58},
    {0x1.7b97b4bce5b02p-3, 0x1.347b0b4f881cap-58}, {0x1.9a6a8e96c8626p-3, 0x1.cf601e7b4348ep-59},
    {0x1.b90d7529260a2p-3, 0x1.17b10d2e0e5abp-61}, {0x1.d77d5df205736p-3, 0x1.c648d1534597ep-57},
    {0x1.f5b75f92c80ddp-3, 0x1.8ab6e3cf7afbdp-57}, {0x1.09dc597d86362p-2, 0x1.62e47390cb865p-56},
    {0x1.18bf5a30bf178p-2, 0x1.30ca4748b1bf9p-57}, {0x1.278372057ef46p-2, -0x1.077cdd36dfc81p-56},
    {0x1.362773707ebccp-2, -0x1.963a544b672d8p-57}, {0x1.44aa436c2af0ap-2, -0x1.5d5e43c55b3bap-56},
    {0x1.530ad9951cd4ap-2, -0x1.2566480884082p-57}, {0x1.614840309cfe2p-2, -0x1.a725715711f00p-56},
    {0x1.6f61941e4def1p-2, -0x1.c63aae6f6e918p-56}, {0x1.7d5604b63b3f7p-2, 0x1.69c885c2b249ap-56},
    {0x1.8b24d394a1b25p-2, 0x1.b6d0ba3748fa8p-56}, {0x1.98cd5454d6b18p-2, 0x1.9e6c988fd0a77p-56},
    {0x1.a64eec3cc23fdp-2, -0x1.24dec1b50b7ffp-56}, {0x1.b3a911da65c6cp-2, 0x1.ae187b1ca5040p-56},
    {0x1.c0db4c94ec9f0p-2, -0x1.cc1ce70934c34p-56}, {0x1.cde53432c1351p-2, -0x1.a2cfa4418f1adp-56},
    {0x1.dac670561bb4fp-2, 0x1.a2b7f222f65e2p-56}, {0x1.e77eb7f175a34p-2, 0x1.0e53dc1bf3435p-56},
    {0x1.f40dd0b541418p-2, -0x1.a3992dc382a23p-57}, {0x1.0039c73c1a40cp-1, -0x1.b32c949c9d593p-55},
    {0x1.0657e94db30d0p-1, -0x1.d5b495f6349e6p-56}, {0x1.0c6145b5b43dap-1, 0x1.974fa13b5404fp-58},
    {0x1.1255d9bfbd2a9p-1, -0x1.2bdaee1c0ee35p-58}, {0x1.1835a88be7c13p-1, 0x1.c621cec00c301p-55},
    {0x1.1e00babdefeb4p-1, -0x1.928df287a668fp-58}, {0x1.23b71e2cc9e6ap-1, 0x1.c421c9f38224ep-57},
    {0x1.2958e59308e31p-1, -0x1.09e73b0c6c087p-56}, {0x1.2ee628406cbcap-1, 0x1.c5d5e9ff0cf8dp-55},
    {0x1.345f01cce37bbp-1, 0x1.1021137c71102p-55}, {0x1.39c391cd4171ap-1, -0x1.2304331d8bf46p-55},
    {0x1.3f13fb89e96f4p-1, 0x1.ecf8b492644f0p-56}, {0x1.445065b795b56p-1, -0x1.f76d0163f79c8p-56},
    {0x1.4978fa3269ee1p-1, 0x1.2419a87f2a458p-56}, {0x1.4e8de5bb6ec04p-1, 0x1.4a33dbeb3796cp-55},
    {0x1.538f57b89061fp-1, -0x1.1bb74abda520cp-55}, {0x1.587d81f732fbbp-1, -0x1.5e5c9d8c5a950p-56},
    {0x1.5d58987169b18p-1, 0x1.0028e4bc5e7cap-57}, {0x1.6220d115d7b8ep-1, -0x1.2b785350ee8c1p-57},
    {0x1.66d663923e087p-1, -0x1.6ea6febe8bbbap-56}, {0x1.6b798920b3d99p-1, -0x1.a80386188c50ep-55},
    {0x1.700a7c5784634p-1, -0x1.8c34d25aadef6p-56}, {0x1.748978fba8e0fp-1, 0x1.7b2a6165884a1p-59},
    {0x1.78f6bbd5d315ep-1, 0x1.406a089803740p-55}, {0x1.7d528289fa093p-1, 0x1.560821e2f3aa9p-55},
    {0x1.819d0b7158a4dp-1, -0x1.bf76229d3b917p-56}, {0x1.85d69576cc2c5p-1, 0x1.6b66e7fc8b8c3p-57},
    {0x1.89ff5ff57f1f8p-1, -0x1.55b9a5e177a1bp-55}, {0x1.8e17aa99cc05ep-1, -0x1.ec182ab042f61p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

/// pi/2 - atan(k/64) for k = 0 to 64.
inline constexpr error_free::DoubleDouble coarctangent_table[65] = {
    {0x1.921fb54442d18p+0, 0x1.1a62633145c07p-54}, {0x1.8e1fca98cb633p+0, 0x1.1299ee93be016p-56},
    {0x1.8a205fd558740p+0, -0x1.30228c09a91b4p-54}, {0x1.8621f4822a647p+0, -0x1.26d12837ecc05p-57},
    {0x1.82250768ac529p+0, -0x1.e78c96d05afcbp-58}, {0x1.7e2a1635c67bep+0, 0x1.bf9d9508e7c82p-54},
    {0x1.7a319d1e3fe07p+0, 0x1.775dc87d51fe0p-54}, {0x1.763c1685d3c9cp+0, 0x1.d736a03d2b373p-57},
    {0x1.7249faa996a21p+0, 0x1.a8cc1e7480c68p-54}, {0x1.6e5bbf4e3a633p+0, 0x1.a8068fbbb3283p-54},
    {0x1.6a71d772b60cbp+0, -0x1.11d212e88c8fdp-54}, {0x1.668cb307c54cbp+0, 0x1.55b872ea367d6p-57},
    {0x1.62acbeaca61b8p+0, 0x1.c6ac9f134fa91p-60}, {0x1.5ed2637169c54p+0, -0x1.f4189dc29459ep-54},
    {0x1.5afe069f1e104p+0, 0x1.8330116e9a3b9p-58}, {0x1.5730098602231p+0, 0x1.e1994906dd0d7p-54},
    {0x1.5368c951e9cfdp+0, -0x1.96f47948a99f1p-54}, {0x1.4fa89ee4e1440p+0, -0x1.3e56b9b2ed212p-54},
    {0x1.4befdeb8130bap+0, 0x1.e89234905f110p-55}, {0x1.483ed8c2e3147p+0, -0x1.477ccb02049b2p-55},
    {0x1.4495d86823225p+0, 0x1.4d29adbab2a62p-54}, {0x1.40f5246938156p+0, -0x1.1c8c17bac6e15p-55},
    {0x1.3d5cfedefb9c6p+0, -0x1.81e1a79b537d2p-55}, {0x1.39cda5381b920p+0, -0x1.ef5101e3d70e5p-56},
    {0x1.3647503caf55cp+0, 0x1.17e21d9a42c9ap-55}, {0x1.32ca3416b401ap+0, 0x1.bff041c0992e0p-54},
    {0x1.2f56805f1a64fp+0, -0x1.4d472d7231f8dp-56}, {0x1.2bec602f0d252p+0, 0x1.658e7a1aa32d2p-55},
    {0x1.288bfa3512419p+0, 0x1.8e684e7a2281bp-56}, {0x1.253570cda95fdp+0, 0x1.5db888d438feep-55},
    {0x1.21e8e21f07a9cp+0, 0x1.8d699cf392f14p-54}, {0x1.1ea6683792844p+0, 0x1.062c9883530e4p-55},
    {0x1.1b6e192ebbe44p+0, 0x1.b1b466a88828ep-54}, {0x1.18400747e568bp+0, 0x1.ad9ad85491df3p-55},
    {0x1.151c4116f2812p+0, 0x1.4ed588e9b614bp-54}, {0x1.1202d1a635b12p+0, 0x1.f3f8ad7f946d1p-54},
    {0x1.0ef3c09d694b0p+0, 0x1.8fcf88aed2e80p-54}, {0x1.0bef126968b2bp+0, 0x1.00ed691d90802p-54},
    {0x1.08f4c864643c4p+0, -0x1.a5bfdbd9f2a2cp-55}, {0x1.0604e0fe4ef0fp+0, -0x1.c8ae842ec057ap-54},
    {0x1.031f57e54adbep+0, 0x1.338b4259c0270p-54}, {0x1.0044262dddde3p+0, 0x1.c3bc53e5aaf7ap-55},
    {0x1.fae684f57cc00p-1, -0x1.46479c173e7afp-55}, {0x1.f559424818e66p-1, 0x1.bbbb718dfa201p-57},
    {0x1.efe068bba2275p-1, 0x1.24a3b2e61a70bp-55}, {0x1.ea7bd8bb44317p-1, -0x1.506e0cffd1159p-56},
    {0x1.e52b6efe9c33cp-1, 0x1.3e486c1959596p-55}, {0x1.dfef04d0efedbp-1, -0x1.9f0971d6f161cp-56},
    {0x1.dac670561bb4fp-1, 0x1.a2b7f222f65e2p-55}, {0x1.d5b184cd16e2cp-1, 0x1.d521d4eea7d44p-56},
    {0x1.d0b012cff5412p-1, -0x1.5f07ddbf9ebccp-56}, {0x1.cbc1e89152a76p-1, -0x1.1c0cead74734ap-55},
    {0x1.c6e6d2171bf18p-1, 0x1.f4ba8d3373e1bp-55}, {0x1.c21e9972adea3p-1, -0x1.805d24c938dc2p-55},
    {0x1.bd6906f6479aap-1, -0x1.13e7ba3e2ea15p-55}, {0x1.b8c5e167d1c98p-1, -0x1.19bd9c2741720p-58},
    {0x1.b434ee31013fdp-1, -0x1.0520d0701d877p-55}, {0x1.afb5f18cdcc22p-1, -0x1.e2eddfb3cd03cp-55},
    {0x1.ab48aeb2b28d2p-1, 0x1.e8b57b951019bp-56}, {0x1.a6ece7fe8b99dp-1, 0x1.bd7948ff2fac9p-56},
    {0x1.a2a25f172cfe4p-1, -0x1.d700509dad6cep-56}, {0x1.9e68d511b976bp-1, 0x1.d9eb0c63689ddp-55},
    {0x1.9a400a9306839p-1, -0x1.d6064eeff375dp-57}, {0x1.9627bfeeb99d3p-1, -0x1.aa5e488aa6084p-56},
    {0x1.921fb54442d18p-1, 0x1.1a62633145c07p-55},
};

/// (-1)^n / (2n+1) for n = 1 to 8.
inline constexpr error_free::DoubleDouble arctangent_series[8] = {
    {-0x1.5555555555555p-2, -0x1.5555555555555p-56}, {0x1.999999999999ap-3, -0x1.999999999999ap-57},
    {-0x1.2492492492492p-3, -0x1.2492492492492p-57}, {0x1.c71c71c71c71cp-4, 0x1.c71c71c71c71cp-58},
    {-0x1.745d1745d1746p-4, 0x1.745d1745d1746p-59}, {0x1.3b13b13b13b14p-4, -0x1.3b13b13b13b14p-58},
    {-0x1.1111111111111p-4, -0x1.1111111111111p-60}, {0x1.e1e1e1e1e1e1ep-5, 0x1.e1e1e1e1e1e1ep-61},
};

}  // namespace zelok::trig_tables
