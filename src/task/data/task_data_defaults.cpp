// The texts that task data takes when the builder is given none.
#include "task/data/task_data_builder.h"

namespace vrn {

const char* const kDefaultIgnorePhns = ".pau .garbage .any .nota";

// Groups of the first two are set apart by runs of five blanks.
const char* const kDefaultPhoneClasses[4] = {
    "9= l= n= m= oi & &: &^ &r 2 3 3: 3r 4 4: 4_0 4~ 4:~ 4~:     5 7 > >: >~ *>~ @ @: @~ @~: @:~ @:~^ ^ A"
    " a A-j A: a: ae ae: aoe au au~ a~* ax ax: ax~     a~ a~: a:~ E E~ E: E* *E~ e-~ e e: e~ e~: e:~ eI E"
    "u ex I i I: i: i_0 ix ixj I~ i~ i~: i:~     ja je jo ju o o-* o-j o7 o7: *o7 o: o:~ o~ o~: oE oe oe~"
    " *oe~ oey oey~ oe-T oe-T:     oi ou ox ox: U u u-j u: uu ux ux: ux_+: u~ u~: u:~ W W~ Y y y: &ux 4i "
    "5e     >I >i >u >Y @> @e @I @ux aI ai ai~ aj aoe aoe~ AU aU au au~ aw axj axj~ axux axw~     e e& Ei"
    " eI ei ej ej~ eu ew I& i& iw o o7 oe oey oey~ oI oi oj oj~ oU ou ow U& ui uj uui ux&     &-1 &-2 &-3"
    " &-4 &-5 &r-1 &r-2 &r-3 &r-4 &r-5     2-1 2-2 2-3 2-4 2-5 >-1 >-2 >-3 >-4 >-5 @-1 @-2 @-3 @-4 @-5 A-"
    "1 A-2 A-3 A-4 A-5     a-1 a-2 a-3 a-4 a-5 ai-1 ai-2 ai-3 ai-4 ai-5 AU-1 AU-2 AU-3 AU-4 AU-5 E-1 E-2 "
    "E-3 E-4 E-5     e-1 e-2 e-3 e-4 e-5 ei-1 ei-2 ei-3 ei-4 ei-5 i-1 i-2 i-3 i-4 i-5 ix-1 ix-2 ix-3 ix-4"
    " ix-5     o-1 o-2 o-3 o-4 o-5 ou-1 ou-2 ou-3 ou-4 ou-5 U-1 U-2 U-3 U-4 U-5 u-1 u-2 u-3 u-4 u-5     y"
    "-1 y-2 y-3 y-4 y-5 z=-1 z=-2 z=-3 z=-4 z=-5 zr=-1 zr=-2 zr=-3 zr=-4 zr=-5",
    "^ A a o U u > A: a: a~ a~: a:~ o7 o7: o: o~ o~: o:~     u: uu u~ u~: u:~",
    "? b_c d_c g_c k_c p_c t_c",
    "? b_c d_c g_c k_c p_c t_c",
};

// Stored in every record, with its terminator.
extern const char kTaskDataNotice[];
const char kTaskDataNotice[] =
    "Trigger task data: the spotting net, its names and searches, the front end, the parameters and the n"
    "oise for enrollment.........";
static_assert(sizeof kTaskDataNotice == kTaskDataNoticeLength);

}  // namespace vrn
