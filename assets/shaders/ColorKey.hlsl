// Colour-key pixel shader of the hardware surface blits (sprite on sampler 0).
// A source pixel whose colour matches the source key is dropped; with a
// destination key, so is one whose destination pixel does not match it (read
// from a copy of the destination on sampler 1, at the sprite's texture
// coordinate mapped onto the destination); on the primary, a pixel that is
// entirely 0 (an empty part of the back buffer) is dropped too. Everything
// drawn is opaque, as DirectDraw's 32-bit surfaces carry no alpha the game
// means.
sampler2D spriteTexture : register(s0);
sampler2D destinationCopy : register(s1);
float4 srcColorKey;
float4 dstColorKey;
float4 dstFromSource; // destination coordinate = sprite coordinate * xy + zw
bool haveColorKey[2]; // source key, destination key
bool checkAlpha;

float4 ps_main(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(spriteTexture, uv);
    if (haveColorKey[0] && all(abs(c.rgb - srcColorKey.rgb) < 0.5 / 255.0))
        discard;
    if (haveColorKey[1]) {
        float4 d = tex2D(destinationCopy, uv * dstFromSource.xy + dstFromSource.zw);
        if (!all(abs(d.rgb - dstColorKey.rgb) < 0.5 / 255.0))
            discard;
    }
    if (checkAlpha && all(c == 0))
        discard;
    return float4(c.rgb, 1.0);
}

// The same rules specialised for the usual batches, chosen by the blit: the
// pixels come out as ps_main's, without the tests on constants that every
// pixel of ps_main pays for.

// No key, onto anything but the primary.
float4 ps_opaque(float2 uv : TEXCOORD0) : COLOR0
{
    return float4(tex2D(spriteTexture, uv).rgb, 1.0);
}

// A source key, onto anything but the primary.
float4 ps_source_key(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(spriteTexture, uv);
    if (all(abs(c.rgb - srcColorKey.rgb) < 0.5 / 255.0))
        discard;
    return float4(c.rgb, 1.0);
}

// No key, onto the primary.
float4 ps_primary(float2 uv : TEXCOORD0) : COLOR0
{
    float4 c = tex2D(spriteTexture, uv);
    if (all(c == 0))
        discard;
    return float4(c.rgb, 1.0);
}
