float4x4 huge[4000000000];
