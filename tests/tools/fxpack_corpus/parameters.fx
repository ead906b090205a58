struct S { float a; };
static const float k = 2;
float4x4 m : WORLD < string UIName = "m"; > = {1,0,0,0, 0,1,0,0, 0,0,1,0, 0,0,0,1};
float f(float x) { return x * k; }
bool b = true; int n[2] = {1, -2};
__fxpack_enter "inc.fxh"
float inner;
__fxpack_leave
