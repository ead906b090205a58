float4 c = {1, 2, 3, 4};
texture t;
sampler2D s = sampler_state { Texture = <t>; MinFilter = LINEAR; };
technique T < int k = 1; > { pass P { CullMode = NONE; ColorWriteEnable = RED | GREEN; VertexShader = compile vs_3_0 V(); PixelShader = compile ps_3_0 P(); } }
