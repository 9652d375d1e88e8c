Highcharts.chart('container', {
    chart: { type: 'column', height: %1 },
    xAxis: { categories: [%2] },
    yAxis: { title: { text: 'Количество договорных документов' }, allowDecimals: false },
    series: [%3]
});
